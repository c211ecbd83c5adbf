// What an import never reads of a sitemap, dropped from its bytes before the XML parser sees
// them: the parser keeps a comment or a processing instruction whole in memory, however long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace check {

/// Takes the bytes of an XML document piece by piece and passes on the same document with every
/// comment and processing instruction emptied: each becomes a comment of nothing but its line
/// breaks (so that the parser's line numbers stay right), at most kMaxBreaks of them. The XML
/// declaration and other "<?xml" instructions, CDATA sections and everything else pass as they
/// are. Works on bytes, so on any encoding in which "<" is one byte and no byte of another
/// character (UTF-8, Latin-1 and the like); in others it finds nothing to drop.
class SkippedMarkup {
public:
    static constexpr std::size_t kMaxBreaks = 4096;

    /// Appends to `out` what of `bytes` goes on to the parser.
    void Feed(std::string_view bytes, std::string& out);
    /// The input ended: appends what was held back. A comment or instruction left open stays
    /// open, for the parser to refuse.
    void End(std::string& out);

private:
    enum class State { Text, Open, Comment, Instruction, Cdata };

    /// One byte after a "<" that may open markup.
    void Open(char c, std::string& out);
    /// One byte of a comment or instruction that is dropped.
    void Skip(char c, std::string& out);
    /// One byte of a CDATA section.
    void Cdata(char c, std::string& out);

    State m_state = State::Text;
    std::string m_open;       ///< "<" and what followed it while it may still open markup
    std::size_t m_match = 0;  ///< bytes of the closing mark seen
    std::size_t m_breaks = 0;
};

}  // namespace check
