// Resource look-up, shared by both implementations of the platform: the
// program's resources are a table compiled into it, not a section of the file.
#include "platform/platform.h"

HRSRC FindResourceW(HINSTANCE, int id, int type) {
    for (const RESOURCE_ENTRY* r = program_resources; r->type != 0; ++r)
        if (r->type == type && r->id == id) return reinterpret_cast<HRSRC>(r);
    return nullptr;
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
    return resource ? reinterpret_cast<const RESOURCE_ENTRY*>(resource)->data : nullptr;
}

const void* LockResource(HGLOBAL loaded) { return loaded; }
