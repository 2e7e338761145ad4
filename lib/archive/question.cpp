/*
 * Keeps the overwrite question's caption and text in one shared object and fills both from
 * string-table entries 102 and 103, each with a fallback.
 */
#include "question.h"

#include "os.h"

namespace vilm {

QuestionStrings& questionStrings() {
    // Built on the first call; every later caller gets this same object.
    static QuestionStrings strings;
    return strings;
}

void loadQuestionStrings(const std::u16string& name) {
    QuestionStrings& q = questionStrings();
    q.caption = os::loadString(102, name);
    q.text = os::loadString(
        103,
        u"\u6587\u4EF6\u5DF2\u5B58\u5728,\u662F\u5426\u8986\u76D6?\nFile already exists, "
        u"overwrite?");
}

}  // namespace vilm
