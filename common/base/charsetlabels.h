#pragma once

// Charset labels read as browsers read them: the WHATWG Encoding Standard's
// table of labels, each leading to the encoding the system's converter is
// given for it. One table for service answers and feeds alike.

#include <QByteArray>

#include <span>
#include <string_view>

struct CharsetLabel {
    std::string_view label; // lower case, as the standard lists it
    std::string_view converterName; // the name iconv knows the encoding by
};

// Every label of the table, grouped by encoding.
std::span<const CharsetLabel> charsetLabelTable();

// The converter's name for a label (ASCII blanks around it and case do not
// count), or empty when the table has no such label; the caller then keeps
// the name as it came. A label names the encoding browsers decode it as,
// which is often a superset of what the name says: iso-8859-1 and us-ascii
// are windows-1252, tis-620 is windows-874, euc-kr is windows-949, shift_jis
// is windows-31j, gb2312 is GBK, big5 is Big5-HKSCS.
QByteArray converterNameOfLabel(QByteArray label);
