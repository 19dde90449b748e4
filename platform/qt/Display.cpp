// Start-up without a display. Qt tries the platforms named by QT_QPA_PLATFORM, or else Wayland first when
// the session is one and then X; when none opens, it says so in its own words and aborts. What each tried
// platform lacked is known here from the environment, from the X plugin's word that its connection failed,
// and from a connection to the Wayland socket.
#include "platform/Backend_p.h"
#include "platform/Sockets_p.h"
#include "platform/qt/Display_p.h"
#include "platform/qt/TextConversion_p.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

namespace {

struct TMessage {
    QtMsgType Type;
    std::string Category, File, Function, Text;
    int Line;
};

QtMessageHandler PreviousHandler = nullptr;
std::vector<TMessage>* Held = nullptr;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The platforms Qt will try, in its order.
std::vector<std::string> TriedPlatforms()
{
    std::vector<std::string> tried;
    const std::string named = Env("QT_QPA_PLATFORM");
    if (!named.empty()) {
        std::size_t start = 0;
        while (start <= named.size()) {
            std::size_t end = named.find(';', start);
            end = end == std::string::npos ? named.size() : end;
            std::string platform = named.substr(start, end - start);
            tried.push_back(platform.substr(0, platform.find(':')));
            start = end + 1;
        }
        return tried;
    }
    if (!Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland")
        tried.emplace_back("wayland");
    tried.emplace_back("xcb");
    return tried;
}

bool IsX(const std::string& platform)
{
    return platform == "xcb";
}

bool IsWayland(const std::string& platform)
{
    return platform.starts_with("wayland");
}

// The socket a Wayland client connects to, as the client library finds it.
std::string WaylandSocketName()
{
    const std::string name = Env("WAYLAND_DISPLAY");
    return name.empty() ? "wayland-0" : name;
}

bool WaylandAnswers()
{
    std::string path = WaylandSocketName();
    if (!path.starts_with('/')) {
        const std::string dir = Env("XDG_RUNTIME_DIR");
        if (dir.empty())
            return false;
        path = dir + "/" + path;
    }
    return sockets::LocalSocketAnswers(path);
}

bool XConnectionFailed()
{
    for (const TMessage& m : *Held)
        if (m.Category == "qt.qpa.xcb" && m.Text.starts_with("could not connect to display"))
            return true;
    return false;
}

// Russian under a Russian locale, like the window.
bool RussianLocale()
{
    std::string name = Env("LC_ALL");
    if (name.empty())
        name = Env("LC_MESSAGES");
    if (name.empty())
        name = Env("LANG");
    return name.starts_with("ru") && (name.size() == 2 || std::strchr("_.@", name[2]) != nullptr);
}

// A line of text (UTF-8) in the code page, or nothing when the code page cannot hold it.
bool ToCodePage(const std::string& text, std::string& out)
{
    const QString line = FromUtf8(text);
    if (FirstUnencodable(line) >= 0)
        return false;
    out = EncodeAnsi(line);
    return true;
}

struct TReason {
    const char* English;
    const char* Russian;
    std::string Value; // the setting's bytes as they are, put in for %s
};

// The reasons each tried platform did not open, or nothing when one failed for some other reason.
bool Diagnose(std::vector<TReason>& reasons)
{
    const std::vector<std::string> tried = TriedPlatforms();
    const std::string display = Env("DISPLAY");
    if (tried == std::vector<std::string>{"xcb"} && display.empty() && Env("WAYLAND_DISPLAY").empty()) {
        reasons.push_back(
            {"neither DISPLAY nor WAYLAND_DISPLAY is set", "не задан ни DISPLAY, ни WAYLAND_DISPLAY", ""});
        return true;
    }
    for (const std::string& platform : tried) {
        if (IsX(platform) && display.empty())
            reasons.push_back({"DISPLAY is not set", "не задан DISPLAY", ""});
        else if (IsX(platform) && XConnectionFailed())
            reasons.push_back(
                {"no X server answers on display \"%s\"", "X-сервер дисплея «%s» не отвечает", display});
        else if (IsWayland(platform) && !WaylandAnswers())
            reasons.push_back({"no Wayland compositor answers on \"%s\"",
                               "композитор Wayland «%s» не отвечает", WaylandSocketName()});
        else
            return false;
    }
    return !reasons.empty();
}

// The one line: "fayly: no display: " and the reasons, in the locale's language and code page.
std::string NoDisplayLine(const std::vector<TReason>& reasons)
{
    const auto compose = [&](bool russian, bool ascii, std::string& line) {
        const std::string exe = backend::ExecutablePath();
        line = exe.substr(exe.find_last_of('/') + 1) + ": ";
        std::string head = russian ? "нет дисплея: " : "no display: ";
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            std::string text =
                (i > 0 ? "; " : "") + std::string(russian ? reasons[i].Russian : reasons[i].English);
            if (ascii) // a code page without guillemets
                for (const char* quote : {"«", "»"})
                    for (std::size_t at; (at = text.find(quote)) != std::string::npos;)
                        text.replace(at, std::strlen(quote), "\"");
            const std::size_t slot = text.find("%s");
            std::string before, after;
            if (!ToCodePage(head + text.substr(0, slot), before) ||
                (slot != std::string::npos && !ToCodePage(text.substr(slot + 2), after)))
                return false;
            line += before;
            if (slot != std::string::npos)
                line += reasons[i].Value + after;
            head.clear();
        }
        line += '\n';
        return true;
    };
    std::string line;
    if (RussianLocale() && (compose(true, false, line) || compose(true, true, line)))
        return line;
    compose(false, false, line);
    return line;
}

void Replay()
{
    qInstallMessageHandler(PreviousHandler);
    for (const TMessage& m : *Held) {
        const QMessageLogContext context(m.File.empty() ? nullptr : m.File.c_str(), m.Line,
                                         m.Function.empty() ? nullptr : m.Function.c_str(),
                                         m.Category.c_str());
        PreviousHandler(m.Type, context, FromUtf8(m.Text));
    }
    Held->clear();
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::vector<TReason> reasons;
        if (Diagnose(reasons)) {
            const std::string line = NoDisplayLine(reasons);
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            std::_Exit(1);
        }
        Replay();
        PreviousHandler(type, context, text); // Qt aborts once it returns
        return;
    }
    Held->push_back({type, context.category != nullptr ? context.category : "",
                     context.file != nullptr ? context.file : "",
                     context.function != nullptr ? context.function : "", ToUtf8(text), context.line});
}

} // namespace

TDisplayCheck::TDisplayCheck()
{
    // Platforms that need no display (offscreen, minimal, vnc, ...) are left to Qt.
    for (const std::string& platform : TriedPlatforms())
        if (!IsX(platform) && !IsWayland(platform))
            return;
    static std::vector<TMessage> held;
    Held = &held;
    PreviousHandler = qInstallMessageHandler(Hold);
    FActive = true;
}

TDisplayCheck::~TDisplayCheck()
{
    if (FActive)
        Replay();
}
