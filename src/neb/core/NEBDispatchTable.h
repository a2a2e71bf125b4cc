#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "aeris/core/Errors.h"

namespace neb {

class NEBMessage;
class NEBMessageHandler;

// The methods a class offers to name-based dispatch ("msg_" + selector,
// "state_" + state): one table per class, filled once, chained to its base class's
// table so that inherited methods are found too. A class that has such methods
// overrides NEBMessageHandler::dispatchTable:
//
//   const NEBDispatchTable& MyPanel::dispatchTable() const {
//       static const NEBDispatchTable table(&NEBView::dispatchTable(), {
//           NEBDispatchTable::entry("msg_close", &MyPanel::msg_close),
//           NEBDispatchTable::entry("state_fileComplete", &MyPanel::state_fileComplete),
//       });
//       return table;
//   }
//
// A method takes `const std::shared_ptr<M>&` for NEBMessage or one of its kinds and
// answers bool; a message of another kind raises TypeError when it is called.
class NEBDispatchTable {
public:
    using Method = std::function<bool(NEBMessageHandler&, const std::shared_ptr<NEBMessage>&)>;

    NEBDispatchTable(const NEBDispatchTable* base, std::initializer_list<std::pair<std::string, Method>> methods);

    // The method under exactly this name, here or in a base table; null when none.
    const Method* find(const std::string& name) const;

    template <class C, class M>
    static std::pair<std::string, Method> entry(std::string name, bool (C::*method)(const std::shared_ptr<M>&)) {
        static_assert(std::is_base_of_v<NEBMessageHandler, C>);
        static_assert(std::is_base_of_v<NEBMessage, M>);
        return {std::move(name), [method](NEBMessageHandler& handler, const std::shared_ptr<NEBMessage>& message) {
                    auto& self = static_cast<C&>(handler);
                    if constexpr (std::is_same_v<M, NEBMessage>) {
                        return (self.*method)(message);
                    } else {
                        auto typed = std::dynamic_pointer_cast<M>(message);
                        if (!typed)
                            throw aeris::TypeError("message of the wrong kind for a dispatched method",
                                                   aeris::errorIds::TYPE_COERCION_FAILED);
                        return (self.*method)(typed);
                    }
                }};
    }

private:
    const NEBDispatchTable* base_;
    std::unordered_map<std::string, Method> methods_;
};

}  // namespace neb
