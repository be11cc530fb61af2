#include "commands/bridge/start_script.h"

namespace vexu::commands {

std::string_view bridge_start_script_template() {
    return R"JS(
(function () {
  if (window.__HOST_INTERNALS__) return;
  const processIpcMessage = __RAW_process_ipc_message_fn__;
  Object.defineProperty(window, '__HOST_INTERNALS__', {
    value: {
      osName: __TEMPLATE_os_name__,
      fetchChannelDataCommand: __TEMPLATE_fetch_channel_data_command__,
      metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
      plugins: {},
      processIpcMessage,
    },
  });
  const invokeKey = __TEMPLATE_invoke_key__;
  void invokeKey;
})();
)JS";
}

std::string_view process_ipc_message_fn() {
    return R"JS(function processIpcMessage(message) { return message; })JS";
}

}  // namespace vexu::commands
