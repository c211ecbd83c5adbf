// What an import never reads of a sitemap, dropped from its bytes before the XML parser sees
// them: the parser keeps a comment, a processing instruction or a text whole in memory, however
// long, and its reader does not give all of a long text's memory back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace check {

/// Takes the bytes of an XML document piece by piece and passes on the same document with what
/// an import never reads emptied: every comment and processing instruction, and inside the root
/// element every text and CDATA section that is not in a "loc" element. Each becomes a comment
/// of nothing but its line breaks (so that the parser's line numbers stay right), at most
/// kMaxBreaks of them. Tags, the XML declaration, the document type declaration and the text of
/// "loc" elements pass as they are. Works on bytes, so on any encoding in which "<", ">" and
/// quotes are one byte each and no byte of another character (UTF-8, Latin-1 and the like); in
/// others it finds nothing to drop.
class SkippedMarkup {
public:
    static constexpr std::size_t kMaxBreaks = 4096;

    /// Appends to `out` what of `bytes` goes on to the parser.
    void Feed(std::string_view bytes, std::string& out);
    /// The input ended: appends what was held back. Markup left open stays open, for the parser
    /// to refuse.
    void End(std::string& out);

private:
    enum class State { Text, Open, Tag, Comment, Instruction, Cdata, Doctype };

    /// Text between tags: kept at the top level and in a "loc", otherwise only its line breaks.
    void Text(std::string_view text, std::string& out);
    /// One byte after a "<" that may open markup.
    void Open(char c, std::string& out);
    /// One byte of a start or end tag.
    void Tag(char c, std::string& out);
    /// One byte of a comment, an instruction or a CDATA section that is dropped.
    void Skip(char c, std::string& out);
    /// One byte of a CDATA section that is kept.
    void Cdata(char c, std::string& out);
    /// One byte of the document type declaration.
    void Doctype(char c, std::string& out);
    /// The empty comment that stands for what was dropped.
    void Dropped(std::string& out);

    State m_state = State::Text;
    std::string m_open;       ///< "<" and what followed it while it may still open markup
    std::size_t m_match = 0;  ///< bytes of the closing mark seen
    std::size_t m_breaks = 0;
    std::size_t m_depth = 0;  ///< elements open
    bool m_inLoc = false;     ///< the last tag opened a "loc" element
    bool m_endTag = false;
    bool m_naming = false;  ///< the tag's name is being read
    bool m_slash = false;   ///< the last byte of the tag was "/"
    char m_quote = 0;       ///< the quote of an attribute value or literal being read
    int m_brackets = 0;     ///< "[" of the document type declaration open
    std::string m_name;     ///< the tag's name (its first bytes)
};

}  // namespace check
