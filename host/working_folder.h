#pragma once

namespace host {

// Makes the folder of the running executable the working folder, so that the folders beside it are
// found whatever folder the program was started from. When the executable's path cannot be read, the
// working folder stays unchanged.
void makeExecutableFolderCurrent();

}  // namespace host
