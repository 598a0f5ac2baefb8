// The default system as PAPPL makes it, and the job input on it.
#include "printer_app/basic_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printer_app/job_input.h"

namespace bandjet::printer_app {
namespace {

// Builds a PAPPL system from the server options and adds the job input to it as the last step.
// MakeSystem returns null before creating anything when the port is bad, and again when
// papplSystemCreate fails, so the later calls always have a system to work on. The helpers above
// it turn option text into flags, a log level and a spool path, each with a fallback for a missing
// value.
constexpr const char* kName = "bandjet-printer-app";

struct OptionFlag {
    const char* name;
    pappl_soptions_t flag;
    bool set;  // false: the word clears the flag
};

// One table serves both directions: "no-tls" sets a flag of its own, whereas "no-multi-queue" and
// "no-web-interface" clear flags that are on by default.
constexpr OptionFlag kServerOptions[] = {
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true},   {"no-multi-queue", PAPPL_SOPTIONS_MULTI_QUEUE, false},
    {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true},   {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, true},
    {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false}, {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},
    {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, true}, {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true},
    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true}, {"no-tls", PAPPL_SOPTIONS_NO_TLS, true},
};

pappl_soptions_t ServerOptions(const char* words) {
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    std::string list = words != nullptr ? words : "";
    size_t start = 0;
    // With <=, an empty list or a trailing comma yields one empty word, which matches nothing;
    // substr accepts a start equal to the size.
    while (start <= list.size()) {
        // For the last word find returns npos, which min cuts to the list's size. In
        // "web-log,no-tls" the words end at 7 and 14, and start then becomes 15, ending the loop.
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string word = list.substr(start, end - start);
        // Drops the defaults and whatever earlier words set; later words can still add flags.
        if (word == "none") options = PAPPL_SOPTIONS_NONE;
        for (const OptionFlag& entry : kServerOptions) {
            if (word == entry.name) options = entry.set ? options | entry.flag : options & ~entry.flag;
        }
        start = end + 1;
    }
    return options;
}

// A missing value and an unknown name both give the warn level.
pappl_loglevel_t LogLevel(const char* value) {
    const std::string level = value != nullptr ? value : "warn";
    if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
    if (level == "error") return PAPPL_LOGLEVEL_ERROR;
    if (level == "info") return PAPPL_LOGLEVEL_INFO;
    if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_WARN;
}

// The spool folder PAPPL's default system takes for a user: under ~/.config, else the
// temporary folder.
std::string DefaultSpool() {
    if (const char* home = std::getenv("HOME")) {
        const std::string config = std::string(home) + "/.config";
        // mkdir makes only .config itself, and one that already exists is fine. With HOME=/home/a
        // the result is /home/a/.config/bandjet-printer-app.d.
        if (mkdir(config.c_str(), 0700) == 0 || errno == EEXIST) return config + "/" + kName + ".d";
    }
    return std::string(papplGetTempDir()) + "/" + kName + std::to_string(getuid()) + ".d";
}

}  // namespace

pappl_system_t* MakeSystem(int optionCount, cups_option_t* options, void*) {
    auto option = [&](const char* name) { return cupsGetOption(name, optionCount, options); };
    int port = 0;
    if (const char* value = option("server-port")) {
        char* end = nullptr;
        errno = 0;
        const long parsed = std::strtol(value, &end, 10);
        // The whole value must be a number from 0 to 65535: "80a" fails because parsing stops at
        // the "a", "70000" because it is out of range.
        if (parsed < 0 || parsed > 65535 || errno == ERANGE || *end != '\0') {
            std::fprintf(stderr, "%s: Bad 'server-port' value.\n", kName);
            return nullptr;
        }
        port = static_cast<int>(parsed);
    }
    // Kept in a named string so that the pointer from c_str() stays valid throughout the call
    // below.
    const std::string spool = option("spool-directory") != nullptr ? option("spool-directory") : DefaultSpool();
    pappl_system_t* system =
        papplSystemCreate(ServerOptions(option("server-options")), kName, port, "_print,_universal", spool.c_str(),
                          option("log-file"), LogLevel(option("log-level")), option("auth-service"), false);
    if (system == nullptr) return nullptr;
    if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
    if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
    if (option("private-server") == nullptr) papplSystemAddListeners(system, option("listen-hostname"));
    // Has to come before the system is handed back, since the caller runs it from there.
    AddJobInput(system);
    return system;
}

}  // namespace bandjet::printer_app
