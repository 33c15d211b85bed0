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
    // A file dialog's rows as it was given them.
    std::vector<ChoiceRow> rows;
};

class ScriptedDialogs : public Dialogs {
public:
    // Queued answers; a question with none queued is answered No, a file dialog with a cancel.
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> fileNames;
    // For the file dialogs that give a path, one list each: the item chosen in each row, by its
    // text. A dialog with none queued, or a row with no text or an empty one, keeps its start.
    std::deque<QStringList> choices;
    std::vector<AskedDialog> asked;

    Answer ask(QWidget *, const QString &text, Icon icon, Answer defaultButton) override
    {
        asked.push_back({AskedDialog::Question, text, icon, defaultButton, 0, {}});
        if (answers.empty())
            return Answer::No;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void tell(QWidget *, const QString &text, Icon icon) override
    {
        asked.push_back({AskedDialog::Message, text, icon, Answer::Yes, 0, {}});
    }
    std::optional<ChosenFile> openFileName(QWidget *, int flags, const std::vector<ChoiceRow> &rows) override
    {
        return nextFile(AskedDialog::OpenFile, flags, rows);
    }
    std::optional<ChosenFile> saveFileName(QWidget *, int flags, const std::vector<ChoiceRow> &rows) override
    {
        return nextFile(AskedDialog::SaveFile, flags, rows);
    }

private:
    std::optional<ChosenFile> nextFile(AskedDialog::Kind kind, int flags, const std::vector<ChoiceRow> &rows)
    {
        asked.push_back({kind, QString(), Icon::Information, Answer::Yes, flags, rows});
        if (fileNames.empty())
            return std::nullopt;
        // Swapped out rather than copied: GCC 12 warns of an uninitialised read in the copy.
        std::optional<QString> f;
        f.swap(fileNames.front());
        fileNames.pop_front();
        if (!f)
            return std::nullopt;
        ChosenFile chosen{*f, {}};
        QStringList items;
        if (!choices.empty()) {
            items = choices.front();
            choices.pop_front();
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QString item = i < std::size_t(items.size()) ? items[qsizetype(i)] : QString();
            const int at = item.isEmpty() ? rows[i].chosen : int(rows[i].items.indexOf(item));
            if (at < 0)
                qFatal("the row %s has no item %s", qPrintable(rows[i].label), qPrintable(item));
            chosen.chosen.push_back(at);
        }
        return chosen;
    }
};

}  // namespace platform
