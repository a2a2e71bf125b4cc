#pragma once

namespace editor::processor {

// Binds the processor classes built here to the names the application's class-id table
// gives them ("editor::QKImageProcessorManager", ...). Once per process.
class QKProcessorClasses {
public:
    static void define();
};

}  // namespace editor::processor
