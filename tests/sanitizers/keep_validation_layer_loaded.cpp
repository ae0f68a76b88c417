// ThreadSanitizer leaves the calls the Khronos validation layer makes unchecked (called_from_lib in
// tsan_suppressions.txt), and ends the process when a library so named is unloaded, as the Vulkan
// loader unloads its layers in vkDestroyInstance. Loaded once more here and never unloaded, it stays.
#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool g_validationLayerKept =
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;

}  // namespace
