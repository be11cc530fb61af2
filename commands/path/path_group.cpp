/*
 * Answers the page's path commands: a handler reads its arguments, refuses text holding a NUL,
 * applies a platform path rule and returns JSON. An error at any VEXU_TRY leaves the handler at
 * once and becomes the failed answer. Paths go back through path_text, so one that is not valid
 * UTF-8 turns into an error. The only state is the identifier, which initialise must store before
 * resolve_directory is handled.
 */
#include "commands/path/path_group.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "commands/bridge/arguments.h"
#include "commands/path/base_directory.h"
#include "commands/path/path_script.js.h"
#include "commands/text_checks.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "base/unicode.h"
#include "platform/os_error.h"
#include "platform/path_rules.h"

namespace vexu::commands {
namespace {

// A path as the page receives it. Names on disk need not be UTF-8; such a path cannot travel as JSON text.
Result<Json> path_text(std::string path) {
    if (!is_valid_utf8(path)) return make_error("path contains invalid UTF-8 characters");
    return Json(std::move(path));
}

// A path the page sends. One that holds a NUL character is refused: a path built from it would name another file
// once the system reads it, up to the NUL.
Result<std::string> path_argument(const Arguments& args, std::string_view key) {
    auto path = VEXU_TRY(args.required<std::string>(key));
    VEXU_TRY(refuse_nul(path, argument_named(key)));
    return path;
}

// Each item is checked with its position, counted from 0, so that an error can point at one entry.
// An empty list passes.
Result<std::vector<std::string>> path_list_argument(const Arguments& args) {
    auto paths = VEXU_TRY(args.required<std::vector<std::string>>("paths"));
    for (std::size_t position = 0; position < paths.size(); ++position)
        VEXU_TRY(refuse_nul(paths[position], item_at("path", position)));
    return paths;
}

// Builds "1, 2, 3" and so on up to "23"; the list is still empty at the first number, so no comma
// leads.
std::string valid_directory_numbers() {
    std::string list;
    for (auto n = first_base_directory; n <= last_base_directory; ++n)
        list += (list.empty() ? "" : ", ") + std::to_string(n);
    return list;
}

Result<BaseDirectory> directory_argument(const Arguments& args) {
    auto found = VEXU_TRY(args.required_json("directory"));
    const Json* value = found;
    // Whole numbers outside the table are named as sent; anything else gets the number reader's own reason.
    if (value->is_number_integer()) {
        // Each form is read in its own 64-bit type, so no value wraps before it is compared: 1 and
        // 23 pass, while 0, 24 and -1 are refused.
        bool in_range = value->is_number_unsigned() ? value->get<std::uint64_t>() >= first_base_directory &&
                                                          value->get<std::uint64_t>() <= last_base_directory
                                                    : value->get<std::int64_t>() >= first_base_directory &&
                                                          value->get<std::int64_t>() <= last_base_directory;
        if (!in_range)
            return args.invalid("directory",
                                "invalid value: " + value->dump() + ", expected one of: " + valid_directory_numbers());
    }
    // A whole number that gets here lies in 1 to 23, so it fits the 16 bits.
    auto number = convert_json<std::uint16_t>(*value);
    if (!number) return args.invalid("directory", number.error().message);
    return static_cast<BaseDirectory>(*number);
}

// Both arguments are checked before the system is asked for the folder, so a bad argument is
// reported ahead of "unknown path".
Result<Json> resolve_directory(const Arguments& args, std::string_view identifier) {
    auto directory = VEXU_TRY(directory_argument(args));
    auto path = VEXU_TRY(args.optional<std::string>("path"));
    if (path) VEXU_TRY(refuse_nul(*path, argument_named("path")));
    auto base = VEXU_TRY(resolve_base_directory(directory, identifier));
    // Only an absent path gives the bare folder; an empty string counts as a path and goes on to
    // append_path.
    if (!path) return path_text(utf8_text(base));
    // Resource paths stay inside the program's folder, whatever the page asks for.
    std::string tail = directory == BaseDirectory::Resource ? platform::path_below_folder(*path) : *path;
    return path_text(platform::append_path(utf8_text(base), tail));
}

Result<Json> join(const Arguments& args, std::string_view) {
    auto paths = VEXU_TRY(path_list_argument(args));
    return path_text(platform::join_paths(paths));
}

// The working directory is read anew on each call, so equal arguments can give different answers
// once it changes. Passing an error_code turns a system failure, such as a deleted directory, into
// an error answer instead of an exception.
Result<Json> resolve(const Arguments& args, std::string_view) {
    auto paths = VEXU_TRY(path_list_argument(args));
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error) return make_error(platform::os_error_text(error.value()));
    return path_text(platform::resolve_path(utf8_text(current), paths));
}

// The commands that take one path and give one path back.
template <std::string (*rule)(std::string_view)>
Result<Json> one_path(const Arguments& args, std::string_view) {
    auto path = VEXU_TRY(path_argument(args, "path"));
    return path_text(rule(path));
}

// With the rule as a template argument, each name is a plain function pointer that fits the
// command table in handle.
constexpr auto normalize = one_path<platform::normalize_path>;
constexpr auto dirname = one_path<platform::path_dirname>;
constexpr auto extname = one_path<platform::path_extname>;

// A missing ext is passed on as an empty string, so the platform rule cannot tell the two apart.
Result<Json> basename(const Arguments& args, std::string_view) {
    auto path = VEXU_TRY(path_argument(args, "path"));
    auto ext = VEXU_TRY(args.optional<std::string>("ext"));
    if (ext) VEXU_TRY(refuse_nul(*ext, argument_named("ext")));
    return path_text(platform::path_basename(path, ext.value_or("")));
}

Result<Json> is_absolute(const Arguments& args, std::string_view) {
    auto path = VEXU_TRY(path_argument(args, "path"));
    return Json(platform::is_absolute_path(path));
}

}  // namespace

// dump supplies the quotes and escapes: a backslash separator becomes the literal "\\", where a
// bare one would break the script. The placeholders must therefore stand unquoted in the template.
std::string PathGroup::page_script() const {
    std::string script(embedded::path_page_script());
    script = replace_all(std::move(script), "__TEMPLATE_sep__", Json(std::string(platform::path_separator())).dump());
    script = replace_all(std::move(script), "__TEMPLATE_delimiter__",
                         Json(std::string(platform::path_list_delimiter())).dump());
    return script;
}

Result<void> PathGroup::initialise(HostServices& services) {
    identifier_ = services.identifier();
    return {};
}

// The return value tells whether the command was known, not whether it succeeded: a failed command
// is answered and still gives true.
bool PathGroup::handle(Invocation invocation, Answer answer) {
    using Command = Result<Json> (*)(const Arguments&, std::string_view identifier);
    // Built once, on the first call. The shared signature is why handlers such as join take an
    // identifier they ignore.
    static const std::map<std::string_view, Command> commands{
        {"resolve_directory", resolve_directory},
        {"join", join},
        {"resolve", resolve},
        {"normalize", normalize},
        {"dirname", dirname},
        {"extname", extname},
        {"basename", basename},
        {"is_absolute", is_absolute},
    };

    auto command = commands.find(invocation.command);
    if (command == commands.end()) return false;
    auto result = command->second(Arguments(invocation), identifier_);
    if (result) {
        answer.ok(std::move(result).value());
    } else {
        answer.fail(result.error());
    }
    return true;
}

}  // namespace vexu::commands
