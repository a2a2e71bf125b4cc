/*
 * Puts each shader resource on the class-wide list as it is constructed, and registers the list's
 * reset as class state.
 */
#include "editor/processor/QKShaderSource.h"

#include "aeris/core/ClassState.h"

namespace editor::processor {

namespace {
const aeris::ClassState::Entry kShaderSourceState(&QKShaderSource::resetForTesting);
}

void QKShaderSource::construct(const aeris::XML& xml) {
    cShaderSourceList.push_back(sharedAs<QKShaderSource>());
    neb::NEBTextResource::construct(xml);
}

}  // namespace editor::processor
