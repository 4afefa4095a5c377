# Settings of the deployment: values a release sets, kept out of the code.

# The cloud project the program talks to: the options of its default cloud app. None of them is a secret;
# the defaults name the local cloud on this machine.
set(MORVANTIS_LOCAL_CLOUD_PROJECT "morvantis-local" CACHE STRING "Project id of the cloud the program talks to")
set(MORVANTIS_CLOUD_API_KEY "AIzaLocalCloudMorvantisDeploymentKey001" CACHE STRING
  "Web API key of the cloud project (39 characters)")
set(MORVANTIS_CLOUD_APP_ID "1:100000000000:web:6d6f7276616e74697331" CACHE STRING
  "App id of the cloud project's web app")
set(MORVANTIS_CLOUD_MESSAGING_SENDER_ID "100000000000" CACHE STRING "Number of the cloud project (12 digits)")
set(MORVANTIS_CLOUD_AUTH_DOMAIN "${MORVANTIS_LOCAL_CLOUD_PROJECT}.auth.invalid" CACHE STRING
  "Authentication host name of the cloud project")
set(MORVANTIS_CLOUD_STORAGE_BUCKET "${MORVANTIS_LOCAL_CLOUD_PROJECT}.objects.invalid" CACHE STRING
  "Host name of the cloud project's default storage bucket")

# Updates of the program: the installer offered when the cloud's configuration names none, and the public
# key whose signature (the installer's address + ".sig") an installer must carry before it is started.
# The key is the base64 of its DER form (the body of `openssl pkey -pubout`); while it is empty, no
# installer is accepted.
set(MORVANTIS_DEFAULT_INSTALLER_URL "https://downloads.morvantis.example/releases/Morvantis-Setup.exe" CACHE STRING
  "Address of the installer offered when the cloud's update configuration names none")
set(MORVANTIS_INSTALLER_PUBLIC_KEY "" CACHE STRING
  "Ed25519 public key that signs installers: base64 of its DER form")

# The dashboard's internet badge: a public DNS resolver, reached by TCP on port 53 at its IPv4 address, else
# looked up by its host name through the system's name resolution.
set(MORVANTIS_REACHABILITY_RESOLVER_ADDRESS "8.8.8.8" CACHE STRING
  "IPv4 address of the public DNS resolver that the internet badge tries to reach")
set(MORVANTIS_REACHABILITY_RESOLVER_HOST "dns.google" CACHE STRING
  "Host name of that resolver, looked up when its address cannot be reached")
if(NOT MORVANTIS_REACHABILITY_RESOLVER_ADDRESS MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "MORVANTIS_REACHABILITY_RESOLVER_ADDRESS must be an IPv4 address")
endif()
