# The request fuzz target's entry, replayed over the seed corpus by the normal build: every input must go
# through without a crash. Fuzzing itself is a build of its own with clang (CMakeLists.txt here).
set(FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(fuzz_replay_corpus ${FUZZ_DIR}/replay_corpus.cpp ${FUZZ_DIR}/request_fuzz_entry.cpp
  ${FUZZ_DIR}/request_fuzz_entry.h)
target_link_libraries(fuzz_replay_corpus PRIVATE app_core)
set_target_properties(fuzz_replay_corpus PROPERTIES BUILD_RPATH "${MORVANTIS_DATA_DIR}")
add_test(NAME fuzz.replay_corpus COMMAND fuzz_replay_corpus ${FUZZ_DIR}/corpus)
morvantis_test_environment(fuzz.replay_corpus)
