/*
 * Several writers of one package, checked against a model of sections with
 * identities.  The input's bytes are read as a program: the file first (a
 * few anonymous sections, some of them equal, and one named section), then
 * steps.  Context A loads the file and keeps changing it; C (A's save
 * directory) loads, changes one section and saves; B (a save directory of
 * its own) loads, changes and commits.  The model keeps the file as a list
 * of sections, each with the identity it was created with, and every
 * change as what its writer meant: this identity, this change.  At the end
 * A commits, and:
 *
 *  - a commit that succeeds must give the model's file: every saved and
 *    pending change on the section it was made on, a removal of a section
 *    that is gone dropped;
 *  - a change other than a removal to a section that is gone must refuse
 *    the commit (UCI_ERR_NOTFOUND), and a refused commit writes nothing;
 *  - a refusal is allowed besides only once B changed the file: sections
 *    changed in place or equal ones may then not be told apart.
 *
 * Values B writes are unique, so that a changed section never holds what
 * another one held.  Step letters (one byte each, modulo their count):
 * A sets, deletes a section, deletes an option, retypes, adds to a list,
 * adds a section, saves; C changes and saves (only while A's save
 * directory holds nothing); B changes and commits.
 */
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "support.h"

namespace {

struct Option {
    std::string name;
    bool list = false;
    std::vector<std::string> values; // one for a string
};

struct Section {
    int id;
    std::string type;
    std::string name; // empty: anonymous
    std::vector<Option> options;
};

enum class Op { set, del_section, del_option, retype, add_list, add_section };

// What a writer meant.
struct Intent {
    Op op;
    int id;
    std::string type, option, value;
    bool named = false; // made on a named section
};

struct Model {
    std::vector<Section> file;
    int next_id = 1;
    int unique = 0;

    Section *find(int id) {
        for (Section &s : file)
            if (s.id == id)
                return &s;
        return nullptr;
    }

    // Applies what I meant; false when it cannot land (its section gone).
    bool apply(const Intent &i) {
        if (i.op == Op::add_section) {
            file.push_back(Section{i.id, i.type, "", {}});
            return true;
        }
        Section *s = find(i.id);
        if (!s)
            return i.op == Op::del_section || i.op == Op::del_option;
        auto opt = s->options.begin();
        while (opt != s->options.end() && opt->name != i.option)
            ++opt;
        switch (i.op) {
        case Op::set:
            if (opt == s->options.end())
                s->options.push_back(Option{i.option, false, {i.value}});
            else
                *opt = Option{i.option, false, {i.value}};
            break;
        case Op::add_list:
            if (opt == s->options.end())
                s->options.push_back(Option{i.option, true, {i.value}});
            else {
                opt->list = true;
                opt->values.push_back(i.value);
            }
            break;
        case Op::del_option:
            if (opt != s->options.end())
                s->options.erase(opt);
            break;
        case Op::del_section:
            for (auto at = file.begin(); at != file.end(); ++at)
                if (at->id == i.id) {
                    file.erase(at);
                    break;
                }
            break;
        case Op::retype:
            s->type = i.type;
            break;
        default:
            break;
        }
        return true;
    }

    std::string text() const {
        std::string out;
        for (const Section &s : file) {
            out += "\nconfig " + s.type + (s.name.empty() ? "" : " '" + s.name + "'") + "\n";
            for (const Option &o : s.options)
                for (const std::string &v : o.values)
                    out += std::string("\t") + (o.list ? "list " : "option ") + o.name + " '" + v +
                           "'\n";
        }
        return out + "\n";
    }
};

struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool done() const { return at >= size; }
    unsigned next(unsigned n) { return at < size ? data[at++] % n : 0; }
};

const char *const kTypes[] = {"rule", "zone", "host"};
const char *const kOptions[] = {"name", "port", "dns"};

std::string describe(const Intent &i) {
    const char *ops[] = {"set", "delete section", "delete option", "retype", "add_list", "add"};
    return std::string(ops[(int)i.op]) + " #" + std::to_string(i.id) + " " + i.type + " " +
           i.option + " " + i.value;
}

int count(const uci_list *list) {
    int n = 0;
    for (const uci_list *l = list->next; l != list; l = l->next)
        n++;
    return n;
}

// What a context's package names each model section by, in file order.
std::map<int, std::string> names_of(uci_package *p, const std::vector<Section> &file) {
    std::map<int, std::string> names;
    size_t i = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        if (i < file.size())
            names[file[i].id] = e->name;
        i++;
    }
    return names;
}

int change(uci_context *ctx, int (*op)(uci_context *, uci_ptr *), const std::string &text) {
    std::string copy = text;
    uci_ptr ptr{};
    int rc = uci_lookup_ptr(ctx, &ptr, copy.data(), false);
    return rc != UCI_OK ? rc : op(ctx, &ptr);
}

// Makes the change I (on the section named NAME) in CTX's package P.
// False when the call fails (nothing meant then).
bool make(uci_context *ctx, uci_package *p, const Intent &i, const std::string &name,
          std::string *added) {
    std::string at = "net." + name;
    switch (i.op) {
    case Op::set:
        return change(ctx, uci_set, at + "." + i.option + "=" + i.value) == UCI_OK;
    case Op::add_list:
        return change(ctx, uci_add_list, at + "." + i.option + "=" + i.value) == UCI_OK;
    case Op::del_option:
        return change(ctx, uci_delete, at + "." + i.option) == UCI_OK;
    case Op::del_section:
        return change(ctx, uci_delete, at) == UCI_OK;
    case Op::retype:
        return change(ctx, uci_set, at + "=" + i.type) == UCI_OK;
    case Op::add_section: {
        uci_section *s = nullptr;
        if (uci_add_section(ctx, p, i.type.c_str(), &s) != UCI_OK)
            return false;
        *added = s->e.name;
        return true;
    }
    }
    return false;
}

uci_context *context_in(const std::string &savedir) {
    uci_context *ctx = fuzz::open_context();
    uci_set_savedir(ctx, savedir.c_str());
    return ctx;
}

uci_package *load(uci_context *ctx) {
    uci_package *p = nullptr;
    if (uci_load(ctx, "net", &p) != UCI_OK)
        fuzz::fault("a load failed", "");
    return p;
}

// A change of R's choosing to one of the SECTIONS (empty: an added one).
Intent pick(Reader &r, Model &m, unsigned op, bool unique) {
    Intent i{};
    i.op = (Op)op;
    i.named = false;
    if (i.op == Op::add_section || m.file.empty()) {
        i.op = Op::add_section;
        i.id = m.next_id++;
        i.type = kTypes[r.next(3)];
        return i;
    }
    const Section &s = m.file[r.next((unsigned)m.file.size())];
    i.id = s.id;
    i.named = !s.name.empty();
    i.option = kOptions[r.next(3)];
    i.type = kTypes[r.next(3)];
    i.value = unique ? "b" + std::to_string(++m.unique) : std::string(1, (char)('a' + r.next(4)));
    return i;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, size};
    Model m;
    unsigned sections = 1 + r.next(5);
    for (unsigned i = 0; i < sections; i++) {
        Section s{m.next_id++, kTypes[r.next(2)], "", {}};
        s.options.push_back(Option{"name", false, {std::string(1, (char)('a' + r.next(3)))}});
        m.file.push_back(s);
    }
    m.file.insert(m.file.begin() + r.next((unsigned)m.file.size() + 1),
                  Section{m.next_id++, "zone", "lan", {Option{"name", false, {"lan"}}}});
    fuzz::reset_files({{"net", m.text()}});
    const std::string other_savedir = fuzz::scratch() + "/b-save";
    test_support::remove_tree(other_savedir);

    uci_context *a = fuzz::open_context();
    uci_package *p = load(a);
    std::map<int, std::string> a_names = names_of(p, m.file);
    std::vector<Section> a_view = m.file; // what A's changes are made against
    std::vector<Intent> saved, pending;   // in delta file order, A's in memory
    bool saved_lines = false;             // A's save directory holds lines
    bool changed_since = false;           // B committed: A's file is no longer there
    for (int step = 0; step < 12 && !r.done(); step++) {
        unsigned what = r.next(9);
        if (what <= 5) {
            Model view{a_view, m.next_id, m.unique};
            Intent i = pick(r, view, what, false);
            m.next_id = view.next_id;
            auto name = a_names.find(i.id);
            if (i.op != Op::add_section && name == a_names.end())
                continue;
            std::string added;
            int recorded = count(&p->delta);
            if (!make(a, p, i, i.op == Op::add_section ? "" : name->second, &added) ||
                count(&p->delta) == recorded)
                continue;
            if (i.op == Op::add_section)
                a_names[i.id] = added;
            Model after{a_view, 0, 0};
            after.apply(i);
            a_view = after.file;
            if (i.op == Op::del_section)
                a_names.erase(i.id);
            pending.push_back(i);
        } else if (what == 6) {
            if (uci_save(a, p) != UCI_OK)
                fuzz::fault("A's save failed", "");
            saved_lines = saved_lines || !pending.empty();
            saved.insert(saved.end(), pending.begin(), pending.end());
            pending.clear();
        } else if (what == 7 && !saved_lines) {
            uci_context *c = fuzz::open_context();
            uci_package *q = load(c);
            std::map<int, std::string> names = names_of(q, m.file);
            Intent i = pick(r, m, r.next(6), false);
            std::string added;
            if (make(c, q, i, i.op == Op::add_section ? "" : names[i.id], &added) &&
                !uci_list_empty(&q->delta)) {
                if (uci_save(c, q) != UCI_OK)
                    fuzz::fault("C's save failed", "");
                saved.push_back(i);
                saved_lines = true;
            }
            uci_free_context(c);
        } else if (what == 8) {
            // B's changes leave each section it touches holding what no
            // other one holds: a value of its own.
            uci_context *b = context_in(other_savedir);
            uci_package *q = load(b);
            std::map<int, std::string> names = names_of(q, m.file);
            unsigned op = r.next(4);
            Intent i = pick(r, m, op == 0 ? 0 : op == 1 ? 1 : op == 2 ? 4 : 5, true);
            std::string added;
            bool made = make(b, q, i, i.op == Op::add_section ? "" : names[i.id], &added);
            Intent mark{Op::set, i.id, "", "port", "b" + std::to_string(++m.unique)};
            if (made && i.op == Op::add_section)
                made = make(b, q, mark, added, &added);
            if (made) {
                if (uci_commit(b, &q, false) != UCI_OK)
                    fuzz::fault("B's commit failed", "");
                m.apply(i);
                if (i.op == Op::add_section)
                    m.apply(mark);
                changed_since = true;
            }
            uci_free_context(b);
        }
    }
    // What the writers meant.
    // A change to a section that is gone is refused, unless it is pending
    // and the section named (the established commit drops it), or that
    // section is deleted again later (nothing of it is left either way:
    // the commit may then go through or be refused).
    Model expected{m.file, m.next_id, m.unique};
    std::vector<Intent> all = saved;
    all.insert(all.end(), pending.begin(), pending.end());
    bool must_refuse = false, may_refuse = false;
    for (size_t k = 0; k < all.size(); k++) {
        const Intent &i = all[k];
        if (expected.apply(i) || (k >= saved.size() && i.named))
            continue;
        bool deleted_later = false;
        for (size_t j = k + 1; j < all.size(); j++)
            deleted_later = deleted_later || (all[j].op == Op::del_section && all[j].id == i.id);
        must_refuse = must_refuse || !deleted_later;
        may_refuse = true;
    }
    const std::string path = fuzz::confdir() + "/net";
    const std::string before = test_support::read_file(path);
    p = uci_lookup_package(a, "net");
    const std::string delta = test_support::read_file(fuzz::savedir() + "/net");
    int rc = p ? uci_commit(a, &p, false) : UCI_ERR_NOTFOUND;
    const std::string after = test_support::read_file(path);
    std::string detail =
        "expected:\n" + expected.text() + "--\nwritten:\n" + after + "--\nmeant:\n";
    for (const Intent &i : saved)
        detail += "saved " + describe(i) + "\n";
    for (const Intent &i : pending)
        detail += "pending " + describe(i) + "\n";
    detail += "--\nsaved lines:\n" + delta;
    if (rc == UCI_OK) {
        if (must_refuse)
            fuzz::fault("a change to a gone section was committed", detail);
        if (after != expected.text() && !(after == before && expected.text() == m.text()))
            fuzz::fault("a change landed elsewhere than meant", detail);
        fuzz::check_files("net");
        fuzz::check_same_as_disk(a, p);
    } else {
        if (rc != UCI_ERR_NOTFOUND)
            fuzz::fault("the commit failed otherwise than refused", std::to_string(rc));
        if (after != before)
            fuzz::fault("a refused commit wrote the file", detail);
        if (!must_refuse && !may_refuse && !changed_since)
            fuzz::fault("a commit was refused with nothing to tell apart", detail);
    }
    uci_free_context(a);
    return 0;
}
