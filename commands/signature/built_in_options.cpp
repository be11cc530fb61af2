/*
 * Builds the signature group's options from `VEXU_PUBLISHER` and the extra trust anchors.
 */
#include "commands/signature/signature_group.h"
#include "commands/trust/trust_anchors.h"

namespace vexu::commands {

SignatureGroupOptions built_in_signature_options() {
    return SignatureGroupOptions{VEXU_PUBLISHER, trust::extra_anchors_pem()};
}

}  // namespace vexu::commands
