#pragma once
// Answers dialogs from a script and records what was asked, for tests and benchmarks.
#include "platform/Dialogs.h"

#include <QStringList>
#include <deque>
#include <vector>

namespace platform {

struct AskedDialog {
    enum Kind { Question, Message, OpenFile, SaveFile } kind;
    QString text;
    Icon icon = Icon::Information;
    Answer defaultButton = Answer::Yes;
    int flags = 0;
};

class ScriptedDialogs : public Dialogs {
public:
    // Queued answers; a question with none queued is answered No, a file dialog with a cancel.
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> fileNames;
    std::vector<AskedDialog> asked;

    Answer ask(QWidget *, const QString &text, Icon icon, Answer defaultButton) override
    {
        asked.push_back({AskedDialog::Question, text, icon, defaultButton, 0});
        if (answers.empty())
            return Answer::No;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void tell(QWidget *, const QString &text, Icon icon) override
    {
        asked.push_back({AskedDialog::Message, text, icon, Answer::Yes, 0});
    }
    std::optional<QString> openFileName(QWidget *, int flags) override { return nextFile(AskedDialog::OpenFile, flags); }
    std::optional<QString> saveFileName(QWidget *, int flags) override { return nextFile(AskedDialog::SaveFile, flags); }

private:
    std::optional<QString> nextFile(AskedDialog::Kind kind, int flags)
    {
        asked.push_back({kind, QString(), Icon::Information, Answer::Yes, flags});
        if (fileNames.empty())
            return std::nullopt;
        // Swapped out rather than copied: GCC 12 warns of an uninitialised read in the copy.
        std::optional<QString> f;
        f.swap(fileNames.front());
        fileNames.pop_front();
        return f;
    }
};

}  // namespace platform
