// The CMYK output profiles an administrator offers the printers: the files of one folder, named
// by the server option colour-profile-folder and listed once when the server starts. A printer's
// setting (and a job's) only ever chooses a name from that list; the file is opened below the
// folder without following a link, so no name leads out of it.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::printer_app {

// The vendor attribute: "none" or the file name of a listed profile.
inline constexpr const char* kOutputProfileAttribute = "bandjet-output-profile";
inline constexpr const char* kNoOutputProfile = "none";

// A profile file larger than this is not read: ICC output profiles take a few megabytes at most.
inline constexpr int64_t kMaxProfileBytes = int64_t{32} << 20;
// The most profiles a folder offers; the rest are left out with a warning.
inline constexpr size_t kMaxListedProfiles = 200;

struct ProfileFolder {
    std::string folder;               // the resolved folder; empty: no profiles are offered
    std::vector<std::string> names;   // the profile files found there, in name order
    std::vector<std::string> skipped; // files left out and why, for the server's log
};

// Whether a file name can be offered: a keyword of letters, digits, '-', '_' and '.' that does
// not start with a dot and ends in ".icc" or ".icm" (in any case).
bool IsProfileFileName(const std::string& name);

// Resolves the folder and lists the regular files in it whose names can be offered. Returns why
// the folder cannot be used, or "".
std::string OpenProfileFolder(ProfileFolder* profiles, const char* folder);

// Whether the name is "none" or one of the listed names.
bool ProfileOffered(const ProfileFolder& profiles, const std::string& name);

// Reads a listed profile: its name must be on the list, and the file a regular file directly in
// the folder (not a link) of at most kMaxProfileBytes. Returns why it cannot be read, or "".
std::string ReadOfferedProfile(const ProfileFolder& profiles, const std::string& name, std::vector<uint8_t>* bytes);

// The printer attributes of the setting: -supported ("none" and the names), -default "none".
void AddProfileAttributes(const ProfileFolder& profiles, ipp_t* attributes);

// Keeps the folder by address for the life of the process, for the IPP requests below, which
// libcups reads with no data of the application's own. The server fills it in before it starts any
// thread, and nothing changes it afterwards.
void RegisterProfileFolder(const ProfileFolder* profiles);

// The registered folder, or one that offers nothing.
const ProfileFolder& OfferedProfiles();

// PAPPL 1.3 takes any value for a vendor attribute's default. A Set-Printer-Attributes or
// Create-Printer request that sets the profile to a name not offered has that attribute moved out
// of the printer group, which PAPPL refuses, naming the attribute as unsupported.
void RefuseUnofferedProfile(ipp_t* request);

}  // namespace bandjet::printer_app
