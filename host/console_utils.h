#pragma once

#include <string>
#include <vector>

namespace host {

// The process's command-line arguments without the program path, as UTF-8 texts, in their order. An
// argument that is not valid UTF-8 becomes the empty text at its place. Empty when the command line
// cannot be read.
std::vector<std::string> commandLineArgumentsUtf8();

// A native text (UTF-8 by convention on this system) as checked UTF-8: none and invalid text give the
// empty text.
std::string toUtf8(const char *text);
std::string toUtf8(const char *text, std::size_t length);

}  // namespace host
