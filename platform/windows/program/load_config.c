/* The load configuration of every Windows program of ours. Windows looks for a DLL that a program imports in the
 * program's own folder first, unless the DLL is one of the system's KnownDLLs; an installer is run from the
 * Downloads folder, where a web page can leave a bcrypt.dll or crypt32.dll unasked. DependentLoadFlags (Windows 10
 * 1607 and later) makes the loader resolve the program's imports as LoadLibraryEx would with these flags: from the
 * system directory only.
 *
 * MinGW's headers know the structure only up to SEHandlerCount, with the flags' field as Reserved1, and its linker
 * does not point the image's load-configuration entry at `_load_config_used`; the structure lies in a section of
 * its own, which cmake/pe-load-config points the entry at after the link. */
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

/* IMAGE_LOAD_CONFIG_DIRECTORY64 up to SEHandlerCount, as the PE format gives it. */
struct load_config {
    uint32_t size;
    uint32_t time_date_stamp;
    uint16_t major_version;
    uint16_t minor_version;
    uint32_t global_flags_clear;
    uint32_t global_flags_set;
    uint32_t critical_section_default_timeout;
    uint64_t de_commit_free_block_threshold;
    uint64_t de_commit_total_free_threshold;
    uint64_t lock_prefix_table;
    uint64_t maximum_allocation_size;
    uint64_t virtual_memory_threshold;
    uint64_t process_affinity_mask;
    uint32_t process_heap_flags;
    uint16_t csd_version;
    uint16_t dependent_load_flags;
    uint64_t edit_list;
    uint64_t security_cookie;
    uint64_t se_handler_table;
    uint64_t se_handler_count;
};

_Static_assert(offsetof(struct load_config, dependent_load_flags) == 78, "the PE32+ layout");
_Static_assert(sizeof(struct load_config) == 112, "the PE32+ layout");

__attribute__((used, section(".lcfg"))) const struct load_config _load_config_used = {
    .size = sizeof(struct load_config),
    .dependent_load_flags = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
