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

bool systemAskYesNo(const std::u16string& caption, const std::u16string& text);  // OS layer

namespace {
QuestionHandler questionHandler = nullptr;
}

bool askYesNo(const std::u16string& caption, const std::u16string& text) {
    return questionHandler != nullptr ? questionHandler(caption, text)
                                      : systemAskYesNo(caption, text);
}

QuestionHandler setQuestionHandler(QuestionHandler handler) noexcept {
    QuestionHandler previous = questionHandler;
    questionHandler = handler;
    return previous;
}

}  // namespace vilm::os
