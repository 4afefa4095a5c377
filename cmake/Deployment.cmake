# Settings of the deployment: values a release sets, kept out of the code.
set(MORVANTIS_LOCAL_CLOUD_PROJECT "morvantis-local" CACHE STRING "Project id of the cloud the program talks to")
