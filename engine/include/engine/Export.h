// The engine is built with hidden visibility: what carries TESSERA_ENGINE_API (a class, with its
// members, type information and virtual table, or a function) is what a module may link to.
#pragma once

#define TESSERA_ENGINE_API __attribute__((visibility("default")))
