#pragma once

#include "platform/cloud/cloud_app.h"
#include "platform/local_cloud/cloud_folder.h"

namespace local_cloud {

// The cloud options built into the program (settings of the deployment).
cloud::CloudOptions builtInCloudOptions();

// Builds the local cloud's three clients for CloudApp::initializeDefault: the account client, and the
// database and function clients that check their calls against the account signed in on it.
cloud::CloudApp::Factory cloudAppFactory(const QString &cloudFolder = defaultCloudFolder());

// CloudApp::initializeDefault with the built-in options and the local cloud in its default folder.
cloud::CloudApp &initializeDefaultCloudApp();

}  // namespace local_cloud
