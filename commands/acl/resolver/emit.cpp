#include <cstdio>
#include <sstream>

#include "commands/acl/resolver/resolve.h"

namespace vexu::commands::acl::resolver {
namespace {

// A C++ string literal holding `text` byte for byte. Octal escapes take at most three digits, so they never
// run into the characters after them.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 32 && c < 127 && c != '?') {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + "\"";
}

class Emitter {
public:
    // Declares an array of texts and gives its name, or "{}" for an empty list.
    std::string texts(const std::vector<std::string>& items) {
        if (items.empty()) return "{}";
        std::string name = "kTexts" + std::to_string(count_++);
        out_ << "constexpr std::string_view " << name << "[] = {";
        for (const auto& item : items) out_ << literal(item) << ", ";
        out_ << "};\n";
        return name;
    }

    std::string json_texts(const std::vector<Json>& items) {
        std::vector<std::string> dumped;
        for (const auto& item : items) dumped.push_back(item.dump());
        return texts(dumped);
    }

    std::string scope(const ScopeLists& lists) {
        return "{" + json_texts(lists.allow) + ", " + json_texts(lists.deny) + "}";
    }

    std::string entries(const std::vector<Entry>& items) {
        std::vector<std::string> rows;
        for (const auto& entry : items) {
            std::string scope_id =
                entry.scope_id ? "std::uint64_t{" + std::to_string(*entry.scope_id) + "}" : std::string("std::nullopt");
            rows.push_back("{" + texts(entry.windows) + ", " + texts(entry.webviews) +
                           ", OriginKind::" + (entry.local ? "local" : "remote") + ", " + texts(entry.remote_urls) +
                           ", " + scope_id + "}");
        }
        std::string name = "kEntries" + std::to_string(count_++);
        out_ << "constexpr AccessEntry " << name << "[] = {";
        for (const auto& row : rows) out_ << row << ", ";
        out_ << "};\n";
        return name;
    }

    std::string commands(const std::map<std::string, std::vector<Entry>>& map) {
        if (map.empty()) return "{}";
        std::vector<std::string> rows;
        for (const auto& [command, items] : map) rows.push_back("{" + literal(command) + ", " + entries(items) + "}");
        return array("CommandAccess", rows);
    }

    std::string array(const char* type, const std::vector<std::string>& rows) {
        if (rows.empty()) return "{}";
        std::string name = "kTable" + std::to_string(count_++);
        out_ << "constexpr " << type << " " << name << "[] = {\n";
        for (const auto& row : rows) out_ << "    " << row << ",\n";
        out_ << "};\n";
        return name;
    }

    std::ostringstream out_;

private:
    int count_ = 0;
};

}  // namespace

std::string emit_source(const ResolvedTable& table) {
    Emitter emit;
    std::string allowed = emit.commands(table.allowed);
    std::string denied = emit.commands(table.denied);
    std::vector<std::string> scope_rows;
    for (const auto& [id, lists] : table.scopes)
        scope_rows.push_back("{" + std::to_string(id) + ", " + emit.scope(lists) + "}");
    std::string scopes = emit.array("CommandScope", scope_rows);
    std::vector<std::string> global_rows;
    for (const auto& [group, lists] : table.global_scopes)
        global_rows.push_back("{" + literal(group) + ", " + emit.scope(lists) + "}");
    std::string globals = emit.array("GlobalScope", global_rows);

    std::ostringstream source;
    source << "// Generated at build time from the capability and the permission manifests. Do not edit.\n"
              "#include \"commands/acl/access_table.h\"\n\n"
              "namespace vexu::commands::acl {\nnamespace {\n\n"
           << emit.out_.str() << "\nconstexpr AccessTable kTable{" << allowed << ", " << denied << ", " << scopes
           << ", " << globals
           << "};\n\n}  // namespace\n\nconst AccessTable& resolved_access_table() { return kTable; }\n\n"
              "}  // namespace vexu::commands::acl\n";
    return source.str();
}

}  // namespace vexu::commands::acl::resolver
