// The application over QApplication: the event loop, every event delivered through the one failure net,
// the title and icon, the failure displays, and the backend services the portable code asks for.
#include "platform/Backend_p.h"
#include "platform/Forms.h"
#include "platform/qt/Accessible_p.h"
#include "platform/qt/Display_p.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTranslator>
#include <QtEndian>

extern const std::string_view MAINICON;

namespace {

// The style's stock icons, made once. Every dialog and box asks the style for them anew; a new icon each
// time means new pixmaps and new names in Qt's pixmap cache, which keeps those names for good.
class TStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option != nullptr)
            return QProxyStyle::standardIcon(icon, option, widget);
        auto [it, added] = FIcons.try_emplace(icon);
        if (added)
            it->second = QProxyStyle::standardIcon(icon, nullptr, nullptr);
        return it->second;
    }

private:
    mutable std::map<StandardPixmap, QIcon> FIcons;
};

// Every event is delivered through Dispatch: a failure of its handling is shown, and the loop goes on.
class TQtApplication final : public QApplication {
public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv)
    {
        setStyle(new TStyle); // owned by the application from here on
    }                         // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)

    bool notify(QObject* receiver, QEvent* event) override
    {
        bool done = false;
        Dispatch([&] { done = QApplication::notify(receiver, event); });
        return done;
    }
};

// Qt is given a made-up argument list holding only the program's path: the command line is never read.
struct TQtRuntime {
    TQtRuntime()
    {
        // With no session bus named, libdbus would start one (dbus-launch) when Qt's accessibility
        // bridge looks for it, and that bus would outlive the program. Only a bus that is there is used.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:runtime=yes", 0);
        Path = backend::ExecutablePath();
        Argv[0] = Path.data();
        {
            const TDisplayCheck noDisplay;
            App = new TQtApplication(Argc, Argv);
        }
        QApplication::setQuitOnLastWindowClosed(false);
        // The dialogs and the message box speak the user's language, as the system's do.
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (Translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), dir))
            QApplication::installTranslator(&Translator);
        QPixmap icon;
        if (icon.loadFromData(reinterpret_cast<const uchar*>(MAINICON.data()),
                              static_cast<uint>(MAINICON.size())))
            QApplication::setWindowIcon(QIcon(icon));
    }

    std::string Path;
    int Argc = 1;
    char* Argv[2] = {nullptr, nullptr};
    // Released at the end of the run loop; never by a static destructor, when Qt's own statics may
    // already be gone.
    TQtApplication* App = nullptr;
    QTranslator Translator;
};

TQtRuntime& Runtime()
{
    static auto* runtime = new TQtRuntime;
    return *runtime;
}

// A modal box over the whole application, transient for the active window (or the main form), its frame
// centred on that window's monitor. Focus and activation go back where they were once it is closed.
void RunBox(QMessageBox& box)
{
    const TActivation activation;
    const TModalPixmaps pixmaps;
    QWidget* active = activation.Owner();
    if (active != nullptr)
        box.setParent(active, box.windowFlags());
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    QScreen* screen = active != nullptr ? active->screen() : QGuiApplication::primaryScreen();
    const TPlacer placer(&box, [screen](QSize outer) {
        const QRect area = screen != nullptr ? screen->geometry() : QRect();
        return QPoint(area.left() + (area.width() - outer.width()) / 2,
                      area.top() + (area.height() - outer.height()) / 2);
    });
    const TActivationNotice notice(&box); // read whole once it is active, whatever went before it
    box.exec();
    activation.Restore();
}

} // namespace

namespace backend {

std::string StartApplication(TApplication&, const std::string& title)
{
    Runtime();
    QApplication::setApplicationName(FromUtf8(title));
    QApplication::setApplicationDisplayName(QString());
    // Ties the window to the installed menu entry, also where the window system asks for an app id.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.fayly.Fayly"));
    return title;
}

void ShowStartupFailure(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), DecodeAnsi(text),
                    QMessageBox::Ok);
    RunBox(box);
}

void RunLoop(TForm& mainForm)
{
    mainForm.Show();
    QApplication::exec();
}

void EndRun()
{
    QApplication::removeTranslator(&Runtime().Translator);
    delete Runtime().App;
    Runtime().App = nullptr;
}

void QuitLoop()
{
    QApplication::quit();
}

bool ProcessMessages()
{
    QApplication::processEvents();
    return true;
}

void BeginBusy()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
    // Sends the paint and the cursor to the window system now; input waits for the command to end.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void EndBusy()
{
    QApplication::restoreOverrideCursor();
}

void ReleaseMouse()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

void ShowFailureBox(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, FromUtf8(Application->Title()), ShowBytes(text), QMessageBox::Ok);
    RunBox(box);
}

TModalResult RunMessageBox(std::string_view text, TMsgDlgType type, std::span<const TMsgDlgButton> buttons,
                           TModalResult defaultResult)
{
    const QMessageBox::Icon icon = type == TMsgDlgType::mtWarning       ? QMessageBox::Warning
                                   : type == TMsgDlgType::mtInformation ? QMessageBox::Information
                                                                        : QMessageBox::Question;
    QMessageBox box(icon, FromUtf8(Application->Title()), FromUtf8(text));
    std::vector<std::pair<QAbstractButton*, TModalResult>> answers;
    for (const TMsgDlgButton& b : buttons) {
        const QMessageBox::ButtonRole role = b.Result == mrCancel ? QMessageBox::RejectRole
                                             : b.Result == mrNo   ? QMessageBox::DestructiveRole
                                                                  : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(FromUtf8(b.Caption), role);
        answers.emplace_back(button, b.Result);
        if (b.Result == defaultResult)
            box.setDefaultButton(button);
        if (b.Result == mrCancel)
            box.setEscapeButton(button);
    }
    RunBox(box);
    for (const auto& [button, result] : answers)
        if (box.clickedButton() == button)
            return result;
    return mrCancel;
}

void ShowOtherFailure(const char* what)
{
    QMessageBox box(QMessageBox::Critical, FromUtf8(Application->Title()), ShowBytes(what), QMessageBox::Ok);
    RunBox(box);
}

int ScreenPixelsPerInch()
{
    Runtime();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? 96 : static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
}

// The cell height from the font's OS/2 table, round(winAscent * ppem / unitsPerEm) +
// round(winDescent * ppem / unitsPerEm), which is what the stored text height was measured as.
int MeasureTextHeight(const TFont& font)
{
    Runtime();
    const QFont qfont = ToQFont(font);
    const QRawFont raw = QRawFont::fromFont(qfont);
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    if (os2.size() < 78 || head.size() < 20)
        return QFontMetrics(qfont).height();
    const auto u16 = [](const QByteArray& t, int offset) {
        return static_cast<double>(qFromBigEndian<quint16>(t.constData() + offset));
    };
    const double unitsPerEm = u16(head, 18);
    const double winAscent = u16(os2, 74);
    const double winDescent = u16(os2, 76);
    if (unitsPerEm <= 0)
        return QFontMetrics(qfont).height();
    const double ppem = qfont.pixelSize();
    return static_cast<int>(std::lround(winAscent * ppem / unitsPerEm) +
                            std::lround(winDescent * ppem / unitsPerEm));
}

} // namespace backend
