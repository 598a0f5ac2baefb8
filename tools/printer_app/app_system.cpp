// The system object, as PAPPL's main loop makes it by default, plus the document filters.
#include "printer_app/app_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printer_app/document_filters.h"

namespace bandjet::printer_app {
namespace {

// Turns a list of server options into a PAPPL system that is ready to run. CreateAppSystem checks
// the port before anything is created, settles the spool folder, passes both to papplSystemCreate
// with the parsed flags and log level, and then sets up the new system. An absent option arrives
// as null, which ServerOptions and LogLevel turn into defaults. A bad port or a failed creation
// gives null.
constexpr const char* kBaseName = "bandjet-printer-app";

struct NamedOption {
    const char* name;
    pappl_soptions_t bit;
};

// Holds just the words that switch a flag on; "none" and the two "no-" words that clear default
// flags are handled in ServerOptions.
constexpr NamedOption kServerOptions[] = {
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST},       {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET},
    {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER},     {"web-log", PAPPL_SOPTIONS_WEB_LOG},
    {"web-network", PAPPL_SOPTIONS_WEB_NETWORK},     {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE},
    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY},   {"no-tls", PAPPL_SOPTIONS_NO_TLS},
};

// Words apply from left to right on top of the two default flags, so order counts: "none,web-log"
// leaves web-log alone, while "web-log,none" leaves nothing. Matching is exact, so an unknown
// word, or one with a space after the comma, is skipped silently.
pappl_soptions_t ServerOptions(const char* value) {
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    std::string list = value != nullptr ? value : "";
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(start, end - start);
        if (word == "none") options = PAPPL_SOPTIONS_NONE;
        if (word == "no-multi-queue") options &= ~PAPPL_SOPTIONS_MULTI_QUEUE;
        if (word == "no-web-interface") options &= ~PAPPL_SOPTIONS_WEB_INTERFACE;
        for (const NamedOption& named : kServerOptions) {
            if (word == named.name) options |= named.bit;
        }
        start = end + 1;
    }
    return options;
}

pappl_loglevel_t LogLevel(const char* value) {
    static constexpr struct {
        const char* name;
        pappl_loglevel_t level;
    } kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
                   {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (const auto& level : kLevels) {
        if (value != nullptr && std::strcmp(value, level.name) == 0) return level.level;
    }
    // Null and unrecognised names both end here.
    return PAPPL_LOGLEVEL_WARN;
}

// PAPPL's default spool folder: the snap's, the system's for root, else under ~/.config, else
// the temporary folder.
std::string DefaultSpoolFolder() {
    if (const char* snap = std::getenv("SNAP_COMMON")) return std::string(snap) + "/" + kBaseName + ".d";
    if (getuid() == 0) {
        // The result is not checked because mkdir also fails when the folder already exists; the
        // path is returned either way.
        mkdir("/var/spool", 0755);
        return std::string("/var/spool/") + kBaseName;
    }
    if (const char* home = std::getenv("HOME")) {
        const std::string config = std::string(home) + "/.config";
        // An existing .config counts as success; other failures, such as a home that cannot be
        // written, fall through to the temporary folder.
        if (mkdir(config.c_str(), 0700) == 0 || errno == EEXIST) return config + "/" + kBaseName + ".d";
    }
    // The user id keeps the folders of different users apart in a shared temporary folder.
    return std::string(papplGetTempDir()) + "/" + kBaseName + std::to_string(getuid()) + ".d";
}

}  // namespace

pappl_system_t* CreateAppSystem(int optionCount, cups_option_t* options, void*) {
    auto option = [&](const char* name) { return cupsGetOption(name, optionCount, options); };
    int port = 0;
    if (const char* value = option("server-port")) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise
        // reject a good port.
        errno = 0;
        const long parsed = std::strtol(value, &end, 10);
        if (parsed < 0 || parsed > 65535 || errno == ERANGE || *end != '\0') {
            std::fprintf(stderr, "%s: Bad 'server-port' value.\n", kBaseName);
            return nullptr;
        }
        port = static_cast<int>(parsed);
    }
    const char* spool = option("spool-directory");
    const std::string spoolFolder = spool != nullptr ? spool : DefaultSpoolFolder();
    pappl_system_t* system =
        papplSystemCreate(ServerOptions(option("server-options")), kBaseName, port, "_print,_universal",
                          spoolFolder.c_str(), option("log-file"), LogLevel(option("log-level")),
                          option("auth-service"), /*tls_only=*/false);
    if (system == nullptr) return nullptr;
    if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
    if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
    // The presence of private-server decides, whatever its value; without it, a missing
    // listen-hostname is passed on as null.
    if (option("private-server") == nullptr) papplSystemAddListeners(system, option("listen-hostname"));
    AddDocumentFilters(system);
    return system;
}

}  // namespace bandjet::printer_app
