// The configuration store as one user session sees it.
#include "uci/cursor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "edit.h"
#include "file_io.h"

namespace uci {

Cursor::Cursor(std::string confdir, std::string savedir)
    : confdir_(std::move(confdir)), savedir_(std::move(savedir)) {}

void Cursor::set_confdir(std::string dir) {
    confdir_ = std::move(dir);
    loaded_.clear();
}

void Cursor::set_savedir(std::string dir) {
    savedir_ = std::move(dir);
    loaded_.clear();
}

std::string Cursor::config_path(const std::string& package) const { return confdir_ + "/" + package; }
std::string Cursor::delta_path(const std::string& package) const { return savedir_ + "/" + package; }

bool Cursor::fail(ErrorCode code, const std::string& detail) {
    error_ = Error();
    error_.code = code;
    switch (code) {
    case ErrorCode::NotFound: error_.message = "Entry not found"; break;
    case ErrorCode::InvalidArgument: error_.message = "Invalid argument"; break;
    case ErrorCode::Io: error_.message = "I/O error (" + detail + ")"; break;
    default: error_.message = detail; break;
    }
    return false;
}

bool Cursor::fail_parse(const ParseError& err) {
    error_ = Error();
    error_.code = ErrorCode::Parse;
    error_.parse = err;
    error_.message = "Parse error (" + err.reason + ") at line " + std::to_string(err.line) + ", byte " +
                     std::to_string(err.byte) + " in " + err.file;
    return false;
}

namespace {

std::vector<std::string> list_dir(const std::string& dir, bool skip_empty) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name[0] == '.' || !valid_package_name(name)) continue;  // temp files are hidden
        struct stat st;
        std::string path = dir + "/" + name;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (skip_empty && st.st_size == 0) continue;
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads delta-file text. Every change is written as whole lines in one
// write; a crash in the middle of one can leave a torn last change, which
// is dropped: text after the last line feed, and a change whose quote
// never closes. Other lines that do not parse are skipped.
std::vector<Change> parse_delta(const std::string& package, const std::string& text) {
    std::vector<Change> out;
    std::string usable = text;
    if (!usable.empty() && usable.back() != '\n') {
        size_t last = usable.rfind('\n');
        usable.erase(last == std::string::npos ? 0 : last + 1);
    }
    std::vector<Statement> statements;
    ParseError err;
    if (!tokenize(usable, statements, err)) {
        size_t cut = 0;
        for (int line = 1; line < err.line && cut != std::string::npos; ++line) cut = usable.find('\n', cut) + 1;
        usable.erase(cut);
        statements.clear();
        if (!tokenize(usable, statements, err)) return out;
    }
    for (const Statement& st : statements) {
        Change c;
        if (st.words.size() == 1 && parse_change(package, st.words[0], c)) out.push_back(std::move(c));
    }
    return out;
}

// "@type[N]" → type and N.
bool parse_extended(const std::string& ref, std::string& type, long& index) {
    if (ref.size() < 4 || ref[0] != '@' || ref.back() != ']') return false;
    size_t open = ref.find('[');
    if (open == std::string::npos || open < 2) return false;
    type = ref.substr(1, open - 1);
    std::string number = ref.substr(open + 1, ref.size() - open - 2);
    if (number.empty()) return false;
    char* end = nullptr;
    errno = 0;
    index = std::strtol(number.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool matches(const Change& c, const std::string& section, const std::string& option) {
    if (section.empty()) return true;
    if (c.section != section) return false;
    return option.empty() || c.option == option;
}

}  // namespace

std::vector<std::string> Cursor::packages() const { return list_dir(confdir_, false); }

bool Cursor::read_delta(const std::string& package, std::vector<Change>& out) {
    out.clear();
    PathLock lock;
    if (!lock.acquire(delta_path(package), false, false)) {
        // No delta file, or one this user may not read: nothing staged.
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return true;
        return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));
    }
    std::string text;
    if (read_fd(lock.fd(), text) != ReadResult::Ok)
        return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));
    out = parse_delta(package, text);
    return true;
}

Cursor::Loaded* Cursor::loaded(const std::string& package) {
    error_ = Error();  // every operation starts here: report only its own failure
    auto it = loaded_.find(package);
    if (it != loaded_.end()) return &it->second;
    if (!valid_package_name(package)) {
        fail(ErrorCode::NotFound);
        return nullptr;
    }
    std::string text;
    std::string path = config_path(package);
    switch (read_path(path, text)) {
    case ReadResult::Ok: break;
    case ReadResult::Missing: fail(ErrorCode::NotFound); return nullptr;
    case ReadResult::Failed: fail(ErrorCode::Io, path + ": " + std::strerror(errno)); return nullptr;
    }
    Loaded l;
    l.view.name = package;
    ParseError err;
    err.file = path;
    if (!parse_package(text, l.view, err)) {
        fail_parse(err);
        return nullptr;
    }
    std::vector<Change> saved;
    if (!read_delta(package, saved)) return nullptr;
    for (const Change& c : saved) apply_change(l.view, c);
    return &loaded_.emplace(package, std::move(l)).first->second;
}

const Package* Cursor::load(const std::string& package) {
    Loaded* l = loaded(package);
    return l ? &l->view : nullptr;
}

void Cursor::unload(const std::string& package) { loaded_.erase(package); }

std::string Cursor::resolve(const std::string& package, const std::string& section) {
    Loaded* l = loaded(package);
    if (!l) return "";
    std::string type;
    long index = 0;
    if (!parse_extended(section, type, index)) {
        if (l->view.find(section)) return section;
        fail(ErrorCode::NotFound);
        return "";
    }
    std::vector<const Section*> of_type;
    for (const Section& s : l->view.sections)
        if (s.type == type) of_type.push_back(&s);
    long n = static_cast<long>(of_type.size());
    if (index < 0) index += n;
    if (index < 0 || index >= n) {
        fail(ErrorCode::NotFound);
        return "";
    }
    return of_type[static_cast<size_t>(index)]->name;
}

const Section* Cursor::find_section(const std::string& package, const std::string& section) {
    std::string name = resolve(package, section);
    if (name.empty()) return nullptr;
    return loaded_.at(package).view.find(name);
}

const Option* Cursor::find_option(const std::string& package, const std::string& section,
                                  const std::string& option) {
    const Section* s = find_section(package, section);
    if (!s) return nullptr;
    const Option* o = s->find(option);
    if (!o) fail(ErrorCode::NotFound);
    return o;
}

Section* Cursor::writable_section(Loaded& l, const std::string& section) {
    std::string name = resolve(l.view.name, section);
    return name.empty() ? nullptr : l.view.find(name);
}

bool Cursor::stage(Loaded& l, const Change& change) {
    if (!apply_change(l.view, change)) return fail(ErrorCode::InvalidArgument);
    l.unsaved.push_back(change);
    return true;
}

bool Cursor::set(const std::string& package, const std::string& section, const std::string& option,
                 const std::string& value) {
    Loaded* l = loaded(package);
    if (!l) return false;
    if (option.empty()) return set_section(package, section, value);
    if (!valid_name(option)) return fail(ErrorCode::InvalidArgument);
    Section* s = writable_section(*l, section);
    if (value.empty()) {  // setting nothing removes the option; nothing to remove is fine
        if (!s || !s->find(option)) {
            error_ = Error();
            return true;
        }
        return stage(*l, Change{ChangeKind::Remove, s->name, option, ""});
    }
    if (!s) return false;
    const Option* o = s->find(option);
    if (o && !o->is_list && o->values[0] == value) return true;  // nothing to stage
    return stage(*l, Change{ChangeKind::Set, s->name, option, value});
}

bool Cursor::set_list(const std::string& package, const std::string& section, const std::string& option,
                      const std::vector<std::string>& values) {
    Loaded* l = loaded(package);
    if (!l) return false;
    Section* s = writable_section(*l, section);
    if (!s) return false;
    if (!valid_name(option)) return fail(ErrorCode::InvalidArgument);
    std::string name = s->name;
    if (s->find(option) && !stage(*l, Change{ChangeKind::Remove, name, option, ""})) return false;
    for (const std::string& v : values)
        if (!stage(*l, Change{ChangeKind::ListAdd, name, option, v})) return false;
    return true;
}

bool Cursor::set_section(const std::string& package, const std::string& section, const std::string& type) {
    if (section.empty()) return fail(ErrorCode::InvalidArgument);
    Loaded* l = loaded(package);
    if (!l) return false;
    if (type.empty()) {  // an empty type removes the section
        std::string name = resolve(package, section);
        error_ = Error();
        if (name.empty()) return true;
        return stage(*l, Change{ChangeKind::Remove, name, "", ""});
    }
    if (!valid_type(type)) return fail(ErrorCode::InvalidArgument);
    std::string name = section;
    if (section[0] == '@') {
        name = resolve(package, section);
        if (name.empty()) return false;
    } else if (!valid_name(section)) {
        return fail(ErrorCode::InvalidArgument);
    }
    const Section* s = l->view.find(name);
    if (s && s->type == type) return true;
    return stage(*l, Change{ChangeKind::Set, name, "", type});
}

std::string Cursor::add(const std::string& package, const std::string& type) {
    Loaded* l = loaded(package);
    if (!l) return "";
    if (!valid_type(type)) {
        fail(ErrorCode::InvalidArgument);
        return "";
    }
    std::string name = next_anonymous_name(l->view, type);
    --l->view.allocated;  // apply_change counts it again
    if (!stage(*l, Change{ChangeKind::Add, name, "", type})) return "";
    return name;
}

bool Cursor::remove(const std::string& package, const std::string& section, const std::string& option) {
    Loaded* l = loaded(package);
    if (!l) return false;
    Section* s = writable_section(*l, section);
    if (!s) return false;
    if (!option.empty() && !s->find(option)) return fail(ErrorCode::NotFound);
    return stage(*l, Change{ChangeKind::Remove, s->name, option, ""});
}

bool Cursor::rename(const std::string& package, const std::string& section, const std::string& option,
                    const std::string& new_name) {
    Loaded* l = loaded(package);
    if (!l) return false;
    Section* s = writable_section(*l, section);
    if (!s) return false;
    if (!option.empty() && !s->find(option)) return fail(ErrorCode::NotFound);
    if (!valid_name(new_name)) return fail(ErrorCode::InvalidArgument);
    return stage(*l, Change{ChangeKind::Rename, s->name, option, new_name});
}

bool Cursor::add_list(const std::string& package, const std::string& section, const std::string& option,
                      const std::string& value) {
    Loaded* l = loaded(package);
    if (!l) return false;
    Section* s = writable_section(*l, section);
    if (!s) return false;
    if (!valid_name(option)) return fail(ErrorCode::InvalidArgument);
    return stage(*l, Change{ChangeKind::ListAdd, s->name, option, value});
}

bool Cursor::del_list(const std::string& package, const std::string& section, const std::string& option,
                      const std::string& value) {
    Loaded* l = loaded(package);
    if (!l) return false;
    Section* s = writable_section(*l, section);
    if (!s) return false;
    const Option* o = s->find(option);
    if (!o) return fail(ErrorCode::NotFound);
    if (std::find(o->values.begin(), o->values.end(), value) == o->values.end()) return true;
    return stage(*l, Change{ChangeKind::ListDel, s->name, option, value});
}

bool Cursor::save(const std::string& package) {
    Loaded* l = loaded(package);
    if (!l) return false;
    if (l->unsaved.empty()) return true;
    if (!make_dirs(savedir_, 0700)) return fail(ErrorCode::Io, savedir_ + ": " + std::strerror(errno));
    std::string text;
    for (const Change& c : l->unsaved) text += format_change(package, c) + "\n";
    PathLock lock;
    std::string path = delta_path(package);
    if (!lock.acquire(path, true, true, 0600)) return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    // Appended in one write under the lock; a line torn by a crash is
    // skipped when the file is read.
    if (lseek(lock.fd(), 0, SEEK_END) < 0 ||
        write(lock.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    l->unsaved.clear();
    return true;
}

bool Cursor::commit(const std::string& package) {
    Loaded* l = loaded(package);
    if (!l) return false;
    std::vector<Change> unsaved = l->unsaved;

    std::string path = config_path(package);
    PathLock config_lock;
    if (!config_lock.acquire(path, true, false)) {
        if (errno == ENOENT) return fail(ErrorCode::NotFound);
        return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    }
    PathLock delta_lock;
    bool have_delta = delta_lock.acquire(delta_path(package), true, false);
    if (!have_delta && errno != ENOENT)
        return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));

    // Re-read both under the locks: another session may have committed and
    // another process of this session may have saved since we loaded.
    std::string text, delta_text;
    struct stat st;
    if (read_fd(config_lock.fd(), text) != ReadResult::Ok || fstat(config_lock.fd(), &st) != 0)
        return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    if (have_delta && read_fd(delta_lock.fd(), delta_text) != ReadResult::Ok)
        return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));
    Package current;
    current.name = package;
    ParseError err;
    err.file = path;
    if (!parse_package(text, current, err)) return fail_parse(err);

    std::vector<Change> all = parse_delta(package, delta_text);
    all.insert(all.end(), unsaved.begin(), unsaved.end());
    if (all.empty()) return true;
    for (const Change& c : all) apply_change(current, c);

    std::string out = export_package(current, false, false);
    if (!replace_file(path, out, st.st_mode & 07777))
        return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    if (have_delta) unlink(delta_path(package).c_str());

    // Names of anonymous sections follow the new file from now on.
    Loaded fresh;
    fresh.view.name = package;
    parse_package(out, fresh.view, err);
    *l = std::move(fresh);
    return true;
}

bool Cursor::revert(const std::string& package, const std::string& section, const std::string& option) {
    error_ = Error();
    if (!valid_package_name(package)) return fail(ErrorCode::NotFound);
    std::string name = section;
    if (!section.empty() && section[0] == '@') {
        name = resolve(package, section);
        if (name.empty()) return false;
    }
    // Unsaved changes outside the reverted part stay staged; the view is
    // rebuilt from what remains.
    std::vector<Change> kept_unsaved;
    auto it = loaded_.find(package);
    if (it != loaded_.end() && !name.empty())
        for (const Change& c : it->second.unsaved)
            if (!matches(c, name, option)) kept_unsaved.push_back(c);
    unload(package);
    struct Restage {
        Cursor& cursor;
        const std::string& package;
        std::vector<Change>& changes;
        ~Restage() {
            if (changes.empty()) return;
            Error outcome = cursor.error_;
            if (Loaded* l = cursor.loaded(package))
                for (const Change& c : changes)
                    if (apply_change(l->view, c)) l->unsaved.push_back(c);
            cursor.error_ = outcome;
        }
    } restage{*this, package, kept_unsaved};

    PathLock lock;
    std::string path = delta_path(package);
    if (!lock.acquire(path, true, false)) {
        if (errno == ENOENT) return true;
        return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    }
    if (name.empty()) {
        unlink(path.c_str());
        return true;
    }
    std::string text;
    if (read_fd(lock.fd(), text) != ReadResult::Ok) return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    std::string kept;
    for (const Change& c : parse_delta(package, text))
        if (!matches(c, name, option)) kept += format_change(package, c) + "\n";
    if (kept.empty()) {
        unlink(path.c_str());
        return true;
    }
    if (!replace_file(path, kept, 0600)) return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    return true;
}

bool Cursor::replace(const Package& pkg) {
    error_ = Error();
    if (!valid_package_name(pkg.name)) return fail(ErrorCode::InvalidArgument);
    std::string path = config_path(pkg.name);
    PathLock lock;
    if (!lock.acquire(path, true, true)) return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    struct stat st;
    unsigned mode = fstat(lock.fd(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (!replace_file(path, export_package(pkg, false, false), mode))
        return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
    unload(pkg.name);
    return true;
}

std::vector<Change> Cursor::changes(const std::string& package) {
    error_ = Error();
    std::vector<Change> out;
    if (!valid_package_name(package)) return out;
    read_delta(package, out);
    auto it = loaded_.find(package);
    if (it != loaded_.end()) out.insert(out.end(), it->second.unsaved.begin(), it->second.unsaved.end());
    return out;
}

std::vector<std::string> Cursor::changed_packages() {
    std::vector<std::string> names = list_dir(savedir_, true);
    for (const auto& entry : loaded_)
        if (!entry.second.unsaved.empty()) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace uci
