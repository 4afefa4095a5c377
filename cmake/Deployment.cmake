# Settings of the deployment: values a release sets, kept out of the code.
set(MORVANTIS_LOCAL_CLOUD_PROJECT "morvantis-local" CACHE STRING "Project id of the cloud the program talks to")

# Updates of the program: the installer offered when the cloud's configuration names none, and the public
# key whose signature (the installer's address + ".sig") an installer must carry before it is started.
# The key is the base64 of its DER form (the body of `openssl pkey -pubout`); while it is empty, no
# installer is accepted.
set(MORVANTIS_DEFAULT_INSTALLER_URL "https://downloads.morvantis.example/releases/Morvantis-Setup.exe" CACHE STRING
  "Address of the installer offered when the cloud's update configuration names none")
set(MORVANTIS_INSTALLER_PUBLIC_KEY "" CACHE STRING
  "Ed25519 public key that signs installers: base64 of its DER form")
