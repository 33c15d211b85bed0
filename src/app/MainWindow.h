#pragma once
// The main window: every control, the layout in screen pixels, and one handler per event.
// The controls are found by their object names (the names below), the document state through
// document().
#include "change/RunCommand.h"
#include "document/DocumentState.h"

#include <QWidget>
#include <cstdint>

class DocumentCommands;
class EditArea;
class KeyField;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class SeparatorLine;
namespace platform {
class Dialogs;
}

// The three layout values; 0 until Form_Load stores them, then fixed for the run.
struct LayoutValues {
    float VersionMinLeft = 0;
    float VersionWidth = 0;
    float EditTop = 0;
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(platform::Dialogs &dialogs, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Start-up: Form_Load, then shown with its frame centred in the screen's available area.
    void startUp();

    // The reference copy, the current file and its format.
    const DocumentState &document() const;
    change::Mode changeMode() const { return ChangeMode; }
    const LayoutValues &layoutValues() const { return m_layout; }
    // 1/24 inch in pixels, horizontally and vertically.
    int inchTwentyFourthX() const;
    int inchTwentyFourthY() const;

public slots:
    void Form_Load();
    void Form_Resize();
    void cmd_New_Click();
    void cmd_Open_Click();
    void cmd_Save_Click();
    void cmd_SaveAs_Click();
    void All_Get_Click();
    void clipcut_Click();
    void clipcopy_Click();
    void clippaste_Click();
    void cmd_Version_Click();
    void ok_Click();
    void Op_Str_Click(int16_t Index);
    void FindTxt_KeyDown(int KeyCode, Qt::KeyboardModifiers Shift);
    // Returns whether the window may close.
    bool Form_QueryUnload();
    // The desktop session is ending; returns whether to cancel the log-out. With no
    // interaction allowed nothing is asked, nothing cancelled and nothing written.
    bool sessionEnding(bool interactionAllowed);
    // Files dropped on the window: one opens as Open does after its dialog; several open none.
    void filesDropped(const QStringList &paths);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    QPushButton *pictureButton(const char *name, const char *picture, const QString &tip);
    void createControls();
    void setTabOrder();
    void connectEvents();
    // The context menu's entries for the document's format: reopen in an encoding, and the format.
    void addFormatEntries(QMenu &menu);
    template <class F>
    void guarded(F &&handler);
    void tellOutOfMemory();

    platform::Dialogs &m_dialogs;

    // The controls, named by role.
    QPushButton *cmd_New, *cmd_Open, *cmd_Save, *cmd_SaveAs;
    QPushButton *All_Get, *clipcut, *clipcopy, *clippaste, *cmd_Version;
    SeparatorLine *L1, *L2;
    QLabel *Label1;
    KeyField *FindTxt;
    QPushButton *ok;
    QRadioButton *Op_Str[2];
    QLineEdit *ComTxt;
    EditArea *EdTxt;

    DocumentCommands *m_commands;
    LayoutValues m_layout;
    change::Mode ChangeMode = change::Mode::Delete;
};
