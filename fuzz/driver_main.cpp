// The fuzzers' own entry point: the whole fuzzing loop runs on the library's large-stack thread.
// With the ordinary entry point every input would be handed to that thread and back, two thread
// switches per execution, which cost more than parsing a small input on this kind of machine.
#include <cstddef>
#include <cstdint>

#include "deep_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const std::uint8_t* data, std::size_t size));

int main(int argc, char** argv) {
    int rc = 1;
    nivlo::run_with_deep_stack([&] { rc = LLVMFuzzerRunDriver(&argc, &argv, LLVMFuzzerTestOneInput); });
    return rc;
}
