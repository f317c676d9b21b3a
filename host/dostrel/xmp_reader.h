// The stand-in for the host's XMP reader: what it reports, and the limits that keep a
// hostile packet small.
//
// For every simple property it finds (an element with text, the first item of an
// rdf:Alt, rdf:Seq or rdf:Bag, an rdf:resource value, or an attribute of a top-level
// rdf:Description), the reader reports one element through the routine table it is
// handed, with ids counting properties from 1:
//   BeginTag(kXmpTagProperty, k, null)
//     BeginTag(kXmpTagPropertyName, k, null)  name units  EndTag(kXmpTagPropertyName, k)
//     value units
//   EndTag(kXmpTagProperty, k)
// Names are "prefix:local" as the packet writes them; names and values are UTF-8, one
// byte per unit, in batches of at most 256, character-set value 0x000B000B.
#pragma once

#include <cstdint>

#include "filter/abi.h"

constexpr uint32_t kXmpMaxPacketBytes = 1u << 20;  // read no further than this
constexpr uint32_t kXmpMaxValueBytes = 64u << 10;  // a longer name or value ends the report
constexpr uint32_t kXmpMaxDepth = 256;             // deeper nesting ends the report

// The do-nothing routine that stands in the table's unregistered entries, or null when
// none can be told apart. See routine_lookup.cpp for how it is found.
extern "C" __attribute__((visibility("default"))) SoRoutine XmpDummyRoutine(const SoRoutine* table);
