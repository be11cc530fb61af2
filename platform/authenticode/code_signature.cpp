/*
 * Runs the signature check on a program file and words its failures for the user.
 * verify_code_signature opens the path once and uses that one ProgramFile for the identity before,
 * the check itself and the identity after. A rejection at any step becomes a single error text
 * through signature_rejection_text, and success hands back the identity that the check was made
 * against.
 */
#include "platform/code_signature.h"

#include "base/utf8_path.h"
#include "platform/authenticode/program_file.h"

namespace vexu::platform {
namespace {

std::string quoted(const std::filesystem::path& path) { return "`" + utf8_text(path) + "`"; }

}  // namespace

std::string signature_rejection_text(const std::filesystem::path& path, const SignatureRejection& rejection) {
    const std::string& detail = rejection.detail;
    switch (rejection.problem) {
        case SignatureProblem::Unreadable: return "failed to read " + quoted(path) + ": " + detail;
        case SignatureProblem::NotWindowsProgram: return quoted(path) + " is not a Windows program";
        case SignatureProblem::Malformed: return quoted(path) + " is a damaged Windows program: " + detail;
        case SignatureProblem::NotSigned: return quoted(path) + " is not signed";
        case SignatureProblem::Mismatch:
            return "the signature of " + quoted(path) + " does not match the file: " + detail;
        case SignatureProblem::Untrusted: return "the signer of " + quoted(path) + " is not trusted: " + detail;
        // Leaves the switch for the last return, where `detail` completes the sentence and so has
        // to name the signer.
        case SignatureProblem::WrongPublisher: break;
    }
    return quoted(path) + " is signed by " + detail;
}

Result<FileIdentity> verify_code_signature(const std::filesystem::path& path,
                                           const CodeSignatureExpectation& expectation) {
    auto unreadable = [&path](std::string reason) {
        return make_error(signature_rejection_text(path, {SignatureProblem::Unreadable, std::move(reason)}));
    };
    auto file = signature::ProgramFile::open(path);
    if (!file) return unreadable(file.error().message);
    // Has to come before check_signature: it is the baseline for the comparison below, and an
    // identity first taken after the check could not show a change made during it.
    auto before = file.value()->identity();
    if (!before) return unreadable(before.error().message);

    if (auto checked = file.value()->check_signature(expectation); !checked)
        return make_error(signature_rejection_text(path, checked.error()));

    // Any write during the check shows in the file's change time, where the system lets anyone write at all.
    auto after = file.value()->identity();
    if (!after) return unreadable(after.error().message);
    if (*after != *before) return unreadable("the file changed while it was being read");
    return after;
}

}  // namespace vexu::platform
