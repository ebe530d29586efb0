// MachineProfile: one host instance's machine profile, an INI-style text file.
//
// The plug-in keeps all of its settings here through the host's profile operations, and a
// machine builder edits the same file by hand, so the profile keeps the file's own order,
// comments and blank lines and changes only the lines whose values change. Section and key
// names compare without regard to case, as the Windows profile functions do; the first of
// duplicate keys wins. A damaged file is read as far as it makes sense: each line that cannot
// be understood is skipped with a trace naming its line number, never a failure.
//
// Saving is atomic: the whole text goes to a temporary file beside the profile, is flushed
// (and optionally synced), and replaces the profile by rename, so a save interrupted at any
// point leaves the old file complete. A save happens on every write that changes a value.
// Not locked: the core's mutex guards it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvo {

class MachineProfile {
public:
    using Trace = std::function<void(const std::string&)>;

    // Binds to a file and loads it (a missing file: empty). An empty path: memory only.
    void Bind(const std::string& path, const Trace& trace);
    const std::string& Path() const { return path; }
    // Parses text as the profile's content, replacing what was held.
    void Parse(const std::string& text, const Trace& trace);
    std::string Serialize() const;

    bool Get(const std::string& section, const std::string& key, std::string* value) const;
    // KO_OK, KO_ERR_BAD_ARGUMENT for a name or value that cannot be stored in the file, or
    // KO_ERR_IO when the file could not be saved (the value is kept in memory).
    int Set(const std::string& section, const std::string& key, const std::string& value);
    int Remove(const std::string& section, const std::string& key);
    int Save();

    void SetDurable(bool on) { durable = on; }
    // The next `count` saves stop after `bytes` bytes of the temporary file, without a rename.
    void FailSaves(int bytes, int count) {
        failBytes = bytes;
        failCount = count;
    }

    static bool ValidName(const std::string& name);
    static bool ValidValue(const std::string& value);

private:
    struct Line {
        bool entry = false;
        std::string key;    // entry lines
        std::string value;  // entry lines, unquoted
        std::string raw;    // other lines, written back unchanged
    };
    struct Section {
        std::string name;  // "" for the lines before the first header
        std::vector<Line> lines;
    };

    Section* FindSection(const std::string& name);
    const Section* FindSection(const std::string& name) const;
    static Line* FindKey(Section& section, const std::string& key);
    static const Line* FindKey(const Section& section, const std::string& key);
    // The key in the first occurrence of the section that holds it (a section may appear more
    // than once in a hand-edited file).
    Line* FindEntry(const std::string& section, const std::string& key);
    const Line* FindEntry(const std::string& section, const std::string& key) const;

    std::string path;
    std::vector<Section> sections;
    bool durable = false;
    int failBytes = 0;
    int failCount = 0;
};

}  // namespace korvo
