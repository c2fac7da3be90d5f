// The parameter-list kind of server-method parameters (TParams): the values
// of a statement's named parameters the client composes, on the wire
// {"$params": [{"name": ..., "type": ..., "value": ...}]}. A method that
// takes one includes this header.
#pragma once

#include <string>
#include <vector>

#include "dms/transport/values.h"

namespace dms::transport {

// Each item's type is one of the data packet's field types ("integer",
// "double", "string", "date", "datetime", ...) and its value is written as
// a packet writes it.
struct ParamList {
    struct Item {
        std::string name;
        std::string type;
        Json value;
    };
    std::vector<Item> items;
};

// False when the value is no list of that form (a null is an empty list).
bool DecodeValue(const Json& j, ParamList& out);
Json EncodeValue(const ParamList& v);
template <> constexpr const char* KindName<ParamList>() { return "TParams"; }

}  // namespace dms::transport
