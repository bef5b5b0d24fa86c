#pragma once

// Arguments and file names as the bytes they are. The system hands a program
// bytes, not text: a file name need not be UTF-8, and whatever the locale,
// two different names must never become one. Qt reads the arguments through
// the locale and turns every byte that is not UTF-8 into U+FFFD, so the
// program reads argv itself.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace cli {

// The text of bytes from outside: UTF-8 where they are UTF-8, and each other
// byte (0x80-0xFF) kept as the lone surrogate U+DC80-U+DCFF, which no UTF-8
// text can hold, so BytesOf gives back exactly the bytes.
QString TextOf(std::string_view bytes);

// The bytes of text: each lone surrogate U+DC80-U+DCFF as the byte it keeps,
// everything else as UTF-8 (another lone surrogate as U+FFFD). What is
// printed goes through here and then through the one rule for outside text
// (ShownText below), so a file name's bytes that are not UTF-8 show as \xNN,
// as the record keeps them.
std::string BytesOf(const QString& text);

// Text from outside (a file name, a serial, a record's text, a store's URL)
// as every front end shows it (model::ShownText): controls, bidirectional and
// invisible characters and lookalikes by name or number, bytes that are not
// UTF-8 as \xNN, so nothing it holds can forge a line, colour the terminal
// or cut the output. ShownText takes text made by TextOf, byte for byte.
QString ShownBytes(std::string_view bytes);
QString ShownText(const QString& text);

// The program's arguments, its name first, each through TextOf.
QStringList ArgumentsOf(int argc, const char* const* argv);

}  // namespace cli
