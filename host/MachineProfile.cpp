// MachineProfile: INI parsing that survives damage, and atomic saving (see the header).
#include "host/MachineProfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/KorvoCore.h"
#include "platform/Files.h"

namespace korvo {

namespace {

// Bind cuts longer files to their first 16 MiB (16 << 20 = 16,777,216 bytes); a file of exactly
// that size is read whole.
constexpr size_t kMaxFileBytes = 16u << 20;  // a profile is a few kilobytes; more is damage
// Parse drops any line longer than this, so ValidValue allows only half of it for a value.
constexpr size_t kMaxLineBytes = 4096;

// Case folding covers ASCII letters only, so "Motor" equals "MOTOR", but bytes outside A-Z,
// including UTF-8 bytes, must match exactly; strings of different sizes fail at once.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Only spaces and tabs are stripped; a string of nothing but blanks gives "" because
// find_first_not_of returns npos.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Makes text fit for a trace: at most the first 60 bytes, each control or non-ASCII byte shown as
// '?', and "..." appended when anything was cut.
std::string Shorten(const std::string& s) {
    std::string out;
    for (unsigned char c : s.substr(0, 60))
        out += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    return s.size() > 60 ? out + "..." : out;
}

// Values with outer blanks, or that would otherwise lose a pair of quotes, are quoted.
bool NeedsQuotes(const std::string& v) {
    if (v.empty()) return false;
    if (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t') return true;
    // Parse always strips one outer pair of quotes after trimming, so a value stored as "on" with
    // its quotes is written key=""on"" and reads back as "on", and a value " 5" is written key="
    // 5" so its blank survives the trim. Empty values are written bare as "key=".
    return v.size() >= 2 && v.front() == '"' && v.back() == '"';
}

}  // namespace

// Refuses names a reread would not give back: outer blanks are trimmed away, a leading ';' or '#'
// reads as a comment, '[' ']' '=' would split a header or key line, and control bytes include the
// line break itself.
bool MachineProfile::ValidName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    if (name != Trim(name)) return false;
    if (name[0] == ';' || name[0] == '#') return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '[' || c == ']' || c == '=') return false;
    }
    return true;
}

bool MachineProfile::ValidValue(const std::string& value) {
    // A written entry must stay under the length Parse drops: a 255-byte key, '=', two quotes and
    // a 2048-byte value make 2306 bytes, below 4096. NUL, CR and LF are refused because Parse
    // would drop or split the line.
    if (value.size() > kMaxLineBytes / 2) return false;
    for (unsigned char c : value) {
        if (c == '\n' || c == '\r' || c == '\0') return false;
    }
    return true;
}

// The held sections are cleared before anything else, so a missing or unreadable file leaves an
// empty profile bound to the new path.
void MachineProfile::Bind(const std::string& newPath, const Trace& trace) {
    path = newPath;
    sections.clear();
    if (path.empty()) return;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        // A missing profile is a new machine: it starts empty, and the first write creates it.
        if (errno != ENOENT) {
            trace("profile " + path + " cannot be read (" + std::strerror(errno) +
                  "); starting empty");
        }
        return;
    }
    std::string text;
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Example: with 16,770,000 bytes held and an 8192-byte chunk read, only 7,216 bytes are
        // appended, stopping exactly at kMaxFileBytes.
        if (text.size() + n > kMaxFileBytes) {
            trace("profile " + path + " is larger than 16 MB; only its start is read");
            text.append(chunk, kMaxFileBytes - text.size());
            break;
        }
        text.append(chunk, n);
    }
    // A read error keeps the bytes gathered so far and parses them, giving a partial profile
    // rather than an empty one.
    if (std::ferror(f)) trace("profile " + path + ": read error; using what was read");
    std::fclose(f);
    // Every parse message is prefixed with the path, so traces read "profile <path>: line N: ...".
    Parse(text, [&](const std::string& msg) { trace("profile " + path + ": " + msg); });
}

void MachineProfile::Parse(const std::string& text, const Trace& trace) {
    // The first Section has an empty name and holds everything before the first header. Every
    // other line becomes one Line, an entry or raw text, except header lines, which become
    // Sections, and lines with a NUL or over 4096 bytes, which are lost on the next save.
    sections.clear();
    sections.push_back(Section{});
    // While set, key lines are kept only as raw text, so a valid-looking key after a broken header
    // is never found and never joins the section before it.
    bool ignoring = false;  // inside a section whose header could not be read
    size_t start = 0;
    int number = 0;
    // Lines split on '\n' only; a last line without a newline is still read, a trailing newline
    // adds no empty line, and line numbers count from 1.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // The CR of CRLF endings is removed and Serialize writes plain '\n', so a CRLF file is
        // saved with LF endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number) + ": ";
        // Taken afresh for each line because the push_back at a header can reallocate the vector;
        // nothing after that push_back may use it.
        Section& current = sections.back();

        if (line.find('\0') != std::string::npos) {
            trace(where + "contains a NUL byte; dropped");
            continue;
        }
        if (line.size() > kMaxLineBytes) {
            trace(where + "longer than 4096 characters; dropped");
            continue;
        }
        std::string t = Trim(line);
        // Blank and comment lines keep their full original text, indentation included, and are
        // written back unchanged.
        if (t.empty() || t[0] == ';' || t[0] == '#') {
            current.lines.push_back(Line{false, {}, {}, line});
            continue;
        }
        if (t[0] == '[') {
            // The name between the brackets is trimmed, so "[ Motors ]" is accepted and saved as
            // "[Motors]"; an unclosed "[Motors" gives an empty name and fails ValidName.
            std::string name =
                t.size() >= 2 && t.back() == ']' ? Trim(t.substr(1, t.size() - 2)) : "";
            if (t.back() != ']' || !ValidName(name)) {
                trace(where + "bad section header '" + Shorten(t) +
                      "'; its keys are ignored up to the next header");
                current.lines.push_back(Line{false, {}, {}, line});
                ignoring = true;
                continue;
            }
            ignoring = false;
            // A repeated header still opens its own Section, so Serialize writes both headers
            // back; lookups reach the first through FindSection and FindEntry.
            if (FindSection(name) != nullptr) {
                trace(where + "section [" + name + "] appears again; its keys join the first one");
            }
            sections.push_back(Section{name, {}});
            continue;
        }
        // The first '=' splits key from value, so "a=b=c" gives key "a" and value "b=c".
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            trace(where + "not a section, key or comment: '" + Shorten(t) + "'; ignored");
            current.lines.push_back(Line{false, {}, {}, line});
            continue;
        }
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // Checked after splitting but before the key checks, so keys under a broken header produce
        // no trace of their own.
        if (ignoring) {
            current.lines.push_back(Line{false, {}, {}, line});
            continue;
        }
        if (!ValidName(key)) {
            trace(where + "bad key '" + Shorten(key) + "'; ignored");
            current.lines.push_back(Line{false, {}, {}, line});
            continue;
        }
        // Keys before the first header would sit in the unnamed section, which FindSection and
        // FindEntry never search, so Get could never reach them.
        if (current.name.empty()) {
            trace(where + "key '" + key + "' before any section; ignored");
            current.lines.push_back(Line{false, {}, {}, line});
            continue;
        }
        // A repeated section's keys join the first occurrence's for lookups (the first of a
        // key wins); each line stays where it is, so a save writes the file back as it was read.
        if (FindEntry(current.name, key) != nullptr) {
            trace(where + "duplicate key '" + key + "' in [" + current.name +
                  "]; the first one is used");
            current.lines.push_back(Line{false, {}, {}, line});
            continue;
        }
        // Entry lines keep no original text; Serialize rebuilds them as key=value, so "Speed = 10"
        // is saved as "Speed=10".
        current.lines.push_back(Line{true, key, value, {}});
    }
}

// Sections are written in held order, each named one after a "[name]" line; the unnamed first
// section has no header, so lines before the first header stay at the top.
std::string MachineProfile::Serialize() const {
    std::string out;
    for (const Section& s : sections) {
        if (!s.name.empty()) out += "[" + s.name + "]\n";
        for (const Line& l : s.lines) {
            if (!l.entry) {
                out += l.raw + "\n";
            } else if (NeedsQuotes(l.value)) {
                out += l.key + "=\"" + l.value + "\"\n";
            } else {
                out += l.key + "=" + l.value + "\n";
            }
        }
    }
    return out;
}

// The first section with this name wins, compared without case; the unnamed leading section never
// matches, not even "".
MachineProfile::Section* MachineProfile::FindSection(const std::string& name) {
    for (Section& s : sections) {
        if (!s.name.empty() && SameName(s.name, name)) return &s;
    }
    return nullptr;
}

const MachineProfile::Section* MachineProfile::FindSection(const std::string& name) const {
    // The const overloads reuse the non-const search through const_cast; the search changes
    // nothing and they hand back only const pointers.
    return const_cast<MachineProfile*>(this)->FindSection(name);
}

// Only entry lines in this one section match, so raw lines, including duplicates Parse kept as
// text, are never returned.
MachineProfile::Line* MachineProfile::FindKey(Section& section, const std::string& key) {
    for (Line& l : section.lines) {
        if (l.entry && SameName(l.key, key)) return &l;
    }
    return nullptr;
}

const MachineProfile::Line* MachineProfile::FindKey(const Section& section,
                                                    const std::string& key) {
    return FindKey(const_cast<Section&>(section), key);
}

MachineProfile::Line* MachineProfile::FindEntry(const std::string& section,
                                                const std::string& key) {
    // Every occurrence of the section is searched in file order and the first hit returned, so a
    // key held only in a second "[Motors]" block is still found.
    for (Section& s : sections) {
        if (s.name.empty() || !SameName(s.name, section)) continue;
        if (Line* l = FindKey(s, key)) return l;
    }
    return nullptr;
}

const MachineProfile::Line* MachineProfile::FindEntry(const std::string& section,
                                                      const std::string& key) const {
    return const_cast<MachineProfile*>(this)->FindEntry(section, key);
}

bool MachineProfile::Get(const std::string& section, const std::string& key,
                         std::string* value) const {
    const Line* l = FindEntry(section, key);
    if (l == nullptr) return false;
    // A null value just tests for the key; on a miss the caller's string is left untouched.
    if (value) *value = l->value;
    return true;
}

int MachineProfile::Set(const std::string& section, const std::string& key,
                        const std::string& value) {
    // Checks come before any change, so a refused call leaves both memory and file as they were.
    if (!ValidName(section) || !ValidName(key) || !ValidValue(value)) return KO_ERR_BAD_ARGUMENT;
    Section* s = FindSection(section);
    if (s == nullptr) {
        // Bind leaves sections empty when no file is parsed; the unnamed section is added first so
        // it keeps the leading place Serialize and the lookups rely on.
        if (sections.empty()) sections.push_back(Section{});
        // A blank line before a new section keeps a hand-edited file readable.
        std::vector<Line>& last = sections.back().lines;
        // A blank separator is added unless the previous section already ends with a blank raw
        // line or is the empty unnamed section, so a new file begins with "[name]" on its first
        // line.
        bool blank = last.empty() ? sections.back().name.empty()
                                  : (!last.back().entry && Trim(last.back().raw).empty());
        if (!blank) last.push_back(Line{false, {}, {}, ""});
        sections.push_back(Section{section, {}});
        s = &sections.back();
    }
    // FindSection gives the first occurrence, but the key may live in a later one; FindEntry finds
    // it there, so an existing value is updated in place rather than added twice.
    Line* l = FindEntry(section, key);
    if (l != nullptr) {
        // An unchanged value returns KO_OK without writing the file.
        if (l->value == value) return KO_OK;
        l->value = value;
    } else {
        // After the section's last key, so trailing comments and blank lines stay at the end.
        auto pos = s->lines.begin();
        bool afterEntry = false;
        // pos ends just after the last entry line of the section; raw lines before that entry play
        // no part.
        for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
            if (it->entry) {
                pos = it + 1;
                afterEntry = true;
            }
        }
        if (!afterEntry) {
            // No key yet: after the comments that open the section.
            // A header that could not be read starts lines the next read ignores: stop there.
            while (pos != s->lines.end() && !pos->entry && !Trim(pos->raw).empty() &&
                   Trim(pos->raw)[0] != '[')
                ++pos;
        }
        s->lines.insert(pos, Line{true, key, value, {}});
    }
    // When the save fails the new value stays in memory and KO_ERR_IO is returned; the next
    // successful save writes it.
    return Save();
}

int MachineProfile::Remove(const std::string& section, const std::string& key) {
    // Only the first matching entry, the one Get returns, is erased; duplicates Parse kept as raw
    // text stay raw, so Get reports the key missing afterwards.
    for (Section& s : sections) {
        if (s.name.empty() || !SameName(s.name, section)) continue;
        for (auto it = s.lines.begin(); it != s.lines.end(); ++it) {
            if (it->entry && SameName(it->key, key)) {
                s.lines.erase(it);
                return Save();
            }
        }
    }
    // Nothing is saved when no entry matched.
    return KO_ERR_NOT_FOUND;
}

int MachineProfile::Save() {
    // An unbound profile lives in memory only, and saving it always succeeds.
    if (path.empty()) return KO_OK;
    const std::string text = Serialize();
    // The temporary file sits beside the profile, for example "m.ini.tmp", so the final replace
    // stays within one directory.
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return KO_ERR_IO;
    // A negative failCount fails every save from then on, since only positive counts are
    // decremented; a negative failBytes writes nothing. The partial temporary file is left on
    // disk.
    if (failCount != 0) {
        // Injected interruption: part of the new text reaches the temporary file, and the
        // profile itself is never touched.
        size_t part =
            failBytes < 0 ? 0 : std::min<size_t>(static_cast<size_t>(failBytes), text.size());
        std::fwrite(text.data(), 1, part, f);
        std::fflush(f);
        std::fclose(f);
        if (failCount > 0) --failCount;
        return KO_ERR_IO;
    }
    // Each step runs even after an earlier one failed, so the file is always closed, and ok keeps
    // the first failure.
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    if (ok && durable) ok = platform::FileSyncToDisk(f);
    ok = std::fclose(f) == 0 && ok;
    // The replace runs only after the temporary copy has been fully written, flushed and closed.
    if (ok) ok = platform::FileReplace(temp.c_str(), path.c_str());
    if (!ok) {
        // A failed save deletes the temporary file; the profile on disk and the held sections are
        // unchanged.
        std::remove(temp.c_str());
        return KO_ERR_IO;
    }
    return KO_OK;
}

}  // namespace korvo
