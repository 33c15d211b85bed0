#include "app/MainWindow.h"

#include "app/AppSetup.h"
#include "app/SeparatorLine.h"
#include "change/RunCommand.h"
#include "document/CodePointFamilies.h"
#include "document/DocumentCommands.h"
#include "document/FormatChoices.h"
#include "document/Guards.h"
#include "document/LineLength.h"
#include "edit/ClipboardCommands.h"
#include "edit/EditArea.h"
#include "edit/KeyField.h"
#include "platform/Dialogs.h"
#include "platform/FixedFont.h"
#include "platform/FrameExtents.h"
#include "texts.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStyle>
#include <cmath>
#include <new>

namespace {
constexpr int ClientWidth = 613;
constexpr int ClientHeight = 414;
constexpr int ButtonWidth = 41;
constexpr int ButtonHeight = 36;
constexpr double GreyLineY = 40;
constexpr double WhiteLineY = 41.667;
// How long start-up waits for the window manager to tell the frame; a window manager that
// answers at all does so within a few milliseconds.
constexpr int FrameAnswerMs = 200;

struct Place {
    int left, top, width, height;
};
}  // namespace

MainWindow::MainWindow(platform::Dialogs &dialogs, QWidget *parent) : QWidget(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(texts::caption());
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pictures/logo_white.xpm"))));
    createControls();
    setTabOrder();
    connectEvents();
    m_commands = new DocumentCommands(*this, *EdTxt, m_dialogs);
    // The Save button is enabled exactly while there is a current file.
    connect(m_commands, &DocumentCommands::currentFileChanged, cmd_Save,
            [this](const QString &path) { cmd_Save->setEnabled(!path.isEmpty()); });
}

MainWindow::~MainWindow() = default;

const DocumentState &MainWindow::document() const
{
    return m_commands->state();
}

int MainWindow::inchTwentyFourthX() const
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    return int(std::lround(s->logicalDotsPerInchX() / 24.0));
}

int MainWindow::inchTwentyFourthY() const
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    return int(std::lround(s->logicalDotsPerInchY() / 24.0));
}

QPushButton *MainWindow::pictureButton(const char *name, const char *picture, const QString &tip)
{
    auto *b = new QPushButton(this);
    b->setObjectName(QLatin1String(name));
    b->setIcon(QIcon(QPixmap(QStringLiteral(":/pictures/") + QLatin1String(picture))));
    b->setIconSize(QSize(32, 32));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoDefault(false);
    // The top edge is 1/24 inch from the start and never set again.
    b->move(0, inchTwentyFourthY());
    return b;
}

void MainWindow::createControls()
{
    cmd_New = pictureButton("cmd_New", "new.xpm", texts::tipNew());
    cmd_Open = pictureButton("cmd_Open", "open.xpm", texts::tipOpen());
    cmd_Save = pictureButton("cmd_Save", "save.xpm", texts::tipSave());
    cmd_SaveAs = pictureButton("cmd_SaveAs", "saveas.xpm", texts::tipSaveAs());
    All_Get = pictureButton("All_Get", "selectall.xpm", texts::tipSelectAll());
    clipcut = pictureButton("clipcut", "cut.xpm", texts::tipCut());
    clipcopy = pictureButton("clipcopy", "copy.xpm", texts::tipCopy());
    clippaste = pictureButton("clippaste", "paste.xpm", texts::tipPaste());
    cmd_Version = pictureButton("cmd_Version", "logo_black.xpm", texts::tipVersion());
    cmd_Save->setEnabled(false);

    L1 = new SeparatorLine(QColor(128, 128, 128), this);
    L2 = new SeparatorLine(QColor(255, 255, 255), this);
    L1->setObjectName(QStringLiteral("L1"));
    L2->setObjectName(QStringLiteral("L2"));
    // The left ends stay at 1/24 inch for the whole run.
    L1->setEnds(inchTwentyFourthX(), GreyLineY, inchTwentyFourthX());
    L2->setEnds(inchTwentyFourthX(), WhiteLineY, inchTwentyFourthX());

    Label1 = new QLabel(texts::findLabel(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    FindTxt = new KeyField(this);
    FindTxt->setObjectName(QStringLiteral("FindTxt"));
    FindTxt->setAccessibleName(texts::findLabel());
    Label1->setBuddy(FindTxt);

    ok = new QPushButton(texts::runCaption(), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setToolTip(texts::runTip());
    ok->setAutoDefault(false);

    Op_Str[1] = new QRadioButton(texts::deleteCaption(), this);
    Op_Str[1]->setToolTip(texts::deleteTip());
    Op_Str[1]->setChecked(true);
    Op_Str[0] = new QRadioButton(texts::replaceCaption(), this);
    Op_Str[0]->setToolTip(texts::replaceTip());
    Op_Str[0]->setObjectName(QStringLiteral("Op_Str_0"));
    Op_Str[1]->setObjectName(QStringLiteral("Op_Str_1"));

    ComTxt = new QLineEdit(this);
    ComTxt->setObjectName(QStringLiteral("ComTxt"));
    ComTxt->setAccessibleName(texts::replaceFieldName());
    ComTxt->setVisible(false);

    EdTxt = new EditArea(this);
    EdTxt->setObjectName(QStringLiteral("EdTxt"));
}

void MainWindow::setTabOrder()
{
    // Label1 takes no focus; txtRam is no widget here. Hidden or disabled controls are passed over by Qt.
    QWidget *order[] = {EdTxt,     FindTxt,  ComTxt,  Op_Str[0], Op_Str[1],  ok,      clipcopy,   clipcut,
                        clippaste, cmd_Open, cmd_New, cmd_Save,  cmd_SaveAs, All_Get, cmd_Version};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void MainWindow::connectEvents()
{
    connect(cmd_New, &QPushButton::clicked, this, &MainWindow::cmd_New_Click);
    connect(cmd_Open, &QPushButton::clicked, this, &MainWindow::cmd_Open_Click);
    connect(cmd_Save, &QPushButton::clicked, this, &MainWindow::cmd_Save_Click);
    connect(cmd_SaveAs, &QPushButton::clicked, this, &MainWindow::cmd_SaveAs_Click);
    connect(All_Get, &QPushButton::clicked, this, &MainWindow::All_Get_Click);
    connect(clipcut, &QPushButton::clicked, this, &MainWindow::clipcut_Click);
    connect(clipcopy, &QPushButton::clicked, this, &MainWindow::clipcopy_Click);
    connect(clippaste, &QPushButton::clicked, this, &MainWindow::clippaste_Click);
    connect(cmd_Version, &QPushButton::clicked, this, &MainWindow::cmd_Version_Click);
    connect(ok, &QPushButton::clicked, this, &MainWindow::ok_Click);
    for (int16_t i = 0; i < 2; ++i)
        connect(Op_Str[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                Op_Str_Click(i);
        });
    connect(FindTxt, &KeyField::keyDown, this, &MainWindow::FindTxt_KeyDown);
    connect(EdTxt, &EditArea::filesDropped, this, &MainWindow::filesDropped);
    EdTxt->setMenuAddition([this](QMenu &menu) { addFormatEntries(menu); });
    connect(EdTxt, &EditArea::outOfMemory, this, &MainWindow::tellOutOfMemory);
    if (auto *app = qobject_cast<appsetup::Application *>(QCoreApplication::instance()))
        connect(app, &appsetup::Application::outOfMemory, this, &MainWindow::tellOutOfMemory, Qt::QueuedConnection);
    connect(EdTxt, &EditArea::lineTooLong, this, [this](qint64 line) {
        m_dialogs.tell(this, texts::lineWouldGrowTooLong(line, document::MaxLineChars), platform::Icon::Warning);
    });
    setAcceptDrops(true);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        const bool interaction = manager.allowsInteraction();
        const bool cancel = sessionEnding(interaction);
        if (interaction)
            manager.release();
        if (cancel)
            manager.cancel();
    });
    // The file commands' keys work from anywhere in the window, exactly as the buttons;
    // Ctrl+S does nothing while the Save button is disabled.
    const std::pair<QKeySequence, void (MainWindow::*)()> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), &MainWindow::cmd_New_Click},
        {QKeySequence(Qt::CTRL | Qt::Key_O), &MainWindow::cmd_Open_Click},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &MainWindow::cmd_SaveAs_Click},
    };
    for (const auto &[key, handler] : keys)
        connect(new QShortcut(key, this), &QShortcut::activated, this, handler);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, this, [this] {
        if (cmd_Save->isEnabled())
            cmd_Save_Click();
    });
    Op_Str[0]->installEventFilter(this);
    Op_Str[1]->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *e)
{
    // The option pair is one tab stop, entered at the selected option as in a form.
    if (e->type() == QEvent::FocusIn && (watched == Op_Str[0] || watched == Op_Str[1])) {
        auto *button = static_cast<QRadioButton *>(watched);
        const auto reason = static_cast<QFocusEvent *>(e)->reason();
        if (!button->isChecked() && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
            QRadioButton *selected = button == Op_Str[0] ? Op_Str[1] : Op_Str[0];
            QMetaObject::invokeMethod(
                selected, [selected, reason] { selected->setFocus(reason); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, e);
}

void MainWindow::startUp()
{
    Form_Load();
    // Centred is the framed window the user sees. Its frame is asked for before the first
    // showing, so that the window appears in its place and never moves; without an answer the
    // client area is centred.
    const QMargins frame = platform::expectedFrame(*this, FrameAnswerMs).value_or(QMargins());
    const QRect screenArea = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const QRect outer = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size().grownBy(frame), screenArea);
    setGeometry(outer.marginsRemoved(frame));
    show();
    EdTxt->setFocus();
}

void MainWindow::Form_Load()
{
    // 1. The edit area's font, through our platform layer.
    EdTxt->setFont(platform::fixedPitchFont());

    // 2. Client size 613 x 414 whatever the frame. Qt sizes a window by its client area,
    // which is what "outer size less client size plus 613" comes to.
    resize(ClientWidth, height());
    resize(width(), ClientHeight);

    // 3. Toolbar: left, width, height; the top stays at 1/24 inch.
    const std::pair<QPushButton *, int> toolbar[] = {{cmd_New, 5},      {cmd_Open, 45},   {cmd_Save, 85},
                                                     {cmd_SaveAs, 125}, {All_Get, 170},   {clipcut, 210},
                                                     {clipcopy, 250},   {clippaste, 290}, {cmd_Version, 570}};
    for (auto [button, left] : toolbar) {
        button->move(left, button->y());
        button->resize(ButtonWidth, button->height());
        button->resize(button->width(), ButtonHeight);
    }

    // 4. Separator lines: only their rows; the right ends follow the window in Form_Resize.
    L1->setY(GreyLineY);
    L2->setY(WhiteLineY);

    // 5. Find row.
    const std::pair<QWidget *, Place> findRow[] = {{Label1, {5, 51, 86, 16}},      {FindTxt, {95, 45, 151, 26}},
                                                   {ok, {245, 45, 56, 26}},        {Op_Str[1], {350, 50, 56, 16}},
                                                   {Op_Str[0], {415, 50, 66, 16}}, {ComTxt, {480, 45, 131, 26}}};
    for (auto [control, p] : findRow)
        control->setGeometry(p.left, p.top, p.width, p.height);

    // 6. Edit area top; its size comes from Form_Resize.
    EdTxt->move(0, 75);

    // 7. Layout values.
    m_layout.VersionMinLeft = 335;
    m_layout.VersionWidth = float(cmd_Version->width());
    m_layout.EditTop = 75;
}

void MainWindow::Form_Resize()
{
    const int W = width();
    const int H = height();
    // Each step stands alone: one the toolkit cannot take is passed over.
    EdTxt->resize(W, EdTxt->height());
    const int editHeight = H - int(m_layout.EditTop);
    if (editHeight >= 0)
        EdTxt->resize(EdTxt->width(), editHeight);
    L1->setRightEnd(W - inchTwentyFourthX());
    L2->setRightEnd(W - inchTwentyFourthX());
    const float left = W - m_layout.VersionWidth <= m_layout.VersionMinLeft ? m_layout.VersionMinLeft
                                                                            : W - m_layout.VersionWidth;
    cmd_Version->move(int(left), cmd_Version->y());
}

void MainWindow::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Form_Resize();
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    if (Form_QueryUnload())
        e->accept();
    else
        e->ignore();
}

bool MainWindow::Form_QueryUnload()
{
    if (!guards::closeAsks(EdTxt->bytes(), document().txtRam))
        return true;
    return m_dialogs.ask(this, texts::askClose(), platform::Icon::Warning, platform::Answer::Yes)
           == platform::Answer::Yes;
}

bool MainWindow::sessionEnding(bool interactionAllowed)
{
    if (!interactionAllowed)
        return false;
    return !Form_QueryUnload();
}

void MainWindow::filesDropped(const QStringList &paths)
{
    if (paths.size() == 1)
        guarded([&] { m_commands->openChosen(paths.first()); });
}

void MainWindow::addFormatEntries(QMenu &menu)
{
    // The format that Save writes in and Save As starts at, as a heading; under it, reopening in
    // an encoding, the document's checked.
    const document::FileFormat &format = document().format;
    menu.addSection(document::shownName(format));
    QMenu *reopen = menu.addMenu(texts::menuReopen());
    reopen->setEnabled(!document().LoadFileName.isEmpty());
    auto *encodings = new QActionGroup(reopen);
    for (const document::Encoding e : document::readableEncodings()) {
        QAction *item = reopen->addAction(document::shownName(e), this,
                                          [this, e] { guarded([this, e] { m_commands->reopen(e); }); });
        item->setCheckable(true);
        item->setChecked(e == format.encoding);
        encodings->addAction(item);
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent *e)
{
    if (EditArea::isFileDrop(e->mimeData()))
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *e)
{
    if (!EditArea::isFileDrop(e->mimeData()))
        return;
    e->acceptProposedAction();
    filesDropped(EditArea::droppedFiles(e->mimeData()));
}

template <class F>
void MainWindow::guarded(F &&handler)
{
    // Every command prepares before it changes anything, so memory running out on the way
    // leaves the document as it was; the user is told, and the program goes on.
    try {
        handler();
    } catch (const std::bad_alloc &) {
        tellOutOfMemory();
    }
}

void MainWindow::tellOutOfMemory()
{
    m_dialogs.tell(this, texts::outOfMemory(), platform::Icon::Warning);
}

void MainWindow::cmd_New_Click()
{
    guarded([this] { m_commands->newDocument(); });
    EdTxt->setFocus();
}

void MainWindow::cmd_Open_Click()
{
    guarded([this] { m_commands->open(); });
}

void MainWindow::cmd_Save_Click()
{
    guarded([this] { m_commands->save(); });
}

void MainWindow::cmd_SaveAs_Click()
{
    guarded([this] { m_commands->saveAs(); });
}

void MainWindow::All_Get_Click()
{
    guarded([this] { clipboard::selectAll(*EdTxt); });
    EdTxt->setFocus();
}

void MainWindow::clipcut_Click()
{
    guarded([this] { clipboard::cut(*EdTxt); });
    EdTxt->setFocus();
}

void MainWindow::clipcopy_Click()
{
    guarded([this] { clipboard::copy(*EdTxt); });
    EdTxt->setFocus();
}

void MainWindow::clippaste_Click()
{
    guarded([this] { clipboard::paste(*EdTxt); });
    EdTxt->setFocus();
}

void MainWindow::cmd_Version_Click()
{
    m_dialogs.tell(this, texts::versionMessage(), platform::Icon::Information);
    EdTxt->setFocus();
}

void MainWindow::ok_Click()
{
    guarded([this] {
        // Code points that the document's encoding writes as the same bytes are one character.
        change::runChange(*EdTxt, FindTxt->text(), ChangeMode == change::Mode::Replace ? ComTxt->text() : QString(),
                          change::kGrouped, document::sharedForms(document().format.encoding));
    });
    EdTxt->setFocus();
}

void MainWindow::Op_Str_Click(int16_t Index)
{
    if (Index == 0) {
        ChangeMode = change::Mode::Replace;
        ComTxt->setVisible(true);
        ComTxt->setFocus();
    } else {
        ChangeMode = change::Mode::Delete;
        ComTxt->setVisible(false);
    }
}

void MainWindow::FindTxt_KeyDown(int KeyCode, Qt::KeyboardModifiers)
{
    // Enter on the main keyboard or the keypad, whatever modifiers are held; the key goes on as usual.
    if (KeyCode == Qt::Key_Return || KeyCode == Qt::Key_Enter)
        ok_Click();
}
