// The replaceable file system pointer, shared by both OS layers.
#include "os.h"

namespace vilm::os {

FileSystem& systemFileSystem() noexcept;  // defined by the OS layer

namespace {
FileSystem* current = nullptr;
}

FileSystem& fileSystem() noexcept { return current != nullptr ? *current : systemFileSystem(); }

FileSystem* setFileSystem(FileSystem* replacement) noexcept {
    FileSystem* previous = current != nullptr ? current : &systemFileSystem();
    current = replacement;
    return previous;
}

}  // namespace vilm::os
