// libFuzzer's entry; built only by tests/fuzz/CMakeLists.txt with clang.
#include "tests/fuzz/request_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::serveOneConnection(data, size);
    return 0;
}
