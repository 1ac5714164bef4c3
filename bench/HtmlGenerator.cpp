/*
 * Builds benchmark inputs as strings from a seeded number sequence, so the same kind, size and
 * seed give the same bytes. makeCorpus creates one Random and passes it by reference to the
 * generator for the kind; the page generator shares it with PageWriter, which appends to the same
 * string. Every choice is a draw from that one sequence, so adding, dropping or moving a draw
 * changes what follows it. The generators append whole units until the requested size is reached,
 * and so may end past it.
 */
#include "HtmlGenerator.h"

#include <array>
#include <string>

namespace vorlin::bench {

namespace {

// No entry holds '<', '>', '&' or a double quote, so a word can go unescaped into text and quoted
// attributes alike, and plainText stays free of tags. The index is drawn modulo the array size, so
// adding an entry changes the output for a given seed.
constexpr std::string_view Words[] = {
    "the",       "of",        "and",       "to",        "in",         "a",         "is",
    "that",      "for",       "it",        "as",        "was",        "with",      "be",
    "by",        "on",        "not",       "he",        "this",       "are",       "or",
    "his",       "from",      "at",        "which",     "but",        "have",      "an",
    "had",       "they",      "you",       "were",      "their",      "one",       "all",
    "we",        "can",       "her",       "has",       "there",      "been",      "if",
    "more",      "when",      "will",      "would",     "who",        "so",        "no",
    "page",      "text",      "file",      "window",    "printer",    "settings",  "council",
    "river",     "market",    "report",    "season",    "weather",    "library",   "station",
    "museum",    "garden",    "harbour",   "bridge",    "festival",   "election",  "school",
    "hospital",  "railway",   "village",   "mountain",  "committee",  "research",  "software",
    "network",   "project",   "update",    "release",   "version",    "security",  "support",
    "customer",  "product",   "service",   "payment",   "delivery",   "account",   "privacy",
    "cookie",    "policy",    "contact",   "search",    "archive",    "comments",  "share",
    "yesterday", "tomorrow",  "morning",   "evening",   "September",  "October",   "Monday",
    "Thursday",  "London",    "Berlin",    "Lisbon",    "Toronto",    "Sydney",    "Nairobi",
    "café",      "naïve",     "Zürich",    "São Paulo", "—",          "€20",       "3.5%",
    "2019",      "1,200",     "12:30",     "important", "announced",  "according", "however",
    "following", "including", "available", "different", "government", "community", "described",
    "increase",  "children",  "students",  "planning",  "published",  "continued", "officials",
    "said",      "says",      "new",       "first",     "last",       "other",     "many",
    "some",      "most",      "such",      "only",      "also",       "after",     "before",
    "between",   "during",    "without",   "about",     "against",    "through",   "under",
    "over",      "into",      "while",     "where"};

constexpr std::string_view Entities[] = {"&amp;",  "&nbsp;", "&mdash;",  "&#8217;",
                                         "&quot;", "&copy;", "&hellip;", "&lt;"};

constexpr std::string_view StyleSheet = R"(<style>
  body { margin: 0; font-family: "Helvetica Neue", Arial, sans-serif; color: #222; }
  .site-header > nav ul { display: flex; list-style: none; padding: 0 1rem; }
  .site-header > nav a:hover { text-decoration: underline; }
  article.story > h2 + p::first-letter { font-size: 2.4em; float: left; }
  @media (max-width: 640px) { .sidebar { display: none; } table.data td { padding: 2px; } }
</style>
)";

// Holds comparison signs that are not mark-up: the first test has a '<' and a later '>' that look
// like a tag, while the two '<' in the loop meet no '>' before that of the closing script tag.
constexpr std::string_view HeadScript = R"(<script>
  window.dataLayer = window.dataLayer || [];
  function track(event, value) {
    if (value < 0 || value > 100) { return; }
    for (var i = 0; i < window.dataLayer.length && i < 50; i++) { /* trim */ }
    window.dataLayer.push({ event: event, value: value });
  }
</script>
)";

// splitmix64: quick, and the same sequence on every machine.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state moves on by an odd constant, so it passes through all 2^64 values before
        // repeating, and a seed of 0 works too. The mixing is done on a copy. Overflow wraps, as
        // defined for unsigned types.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // n is a divisor and must not be 0. The result is 0 to n - 1, so callers write a range as
    // lowest + below(count): 6 + below(16) gives 6 to 21.
    unsigned below(unsigned n) { return unsigned(next() % n); }
    // chance(40) holds for draws 0 to 39. One draw is used up whatever the outcome.
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t m_state;
};

// Appends pieces of HTML to a string, with draws from a generator; it owns neither, and both must
// outlive it. Methods that open an element also close it, so realisticPage can write to the same
// string between calls.
class PageWriter
{
public:
    PageWriter(std::string &out, Random &rng) : m_out(out), m_rng(rng) {}

    std::string_view word() { return Words[m_rng.below(unsigned(std::size(Words)))]; }

    // Spaces go only between words, so the text fits in an attribute or before a closing tag; a
    // count of 0 adds nothing.
    void words(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            if (i)
                m_out += ' ';
            m_out += word();
        }
    }

    void number() { m_out += std::to_string(m_rng.below(100000)); }

    void link()
    {
        m_out += "<a href=\"https://www.example.org/";
        m_out += word();
        m_out += '/';
        m_out += word();
        m_out += '-';
        number();
        m_out += ".html\"";
        if (m_rng.chance(40)) {
            m_out += " title=\"";
            words(2 + m_rng.below(4));
            m_out += '"';
        }
        if (m_rng.chance(20))
            m_out += " rel=\"noopener\" target=\"_blank\"";
        m_out += '>';
        words(1 + m_rng.below(4));
        m_out += "</a>";
    }

    // A sentence with the inline mark-up of running text.
    void sentence()
    {
        const unsigned count = 6 + m_rng.below(16);
        for (unsigned i = 0; i < count; ++i) {
            if (i)
                m_out += ' ';
            // One draw picks the item by rising limits: 0-4 a link, 5-7 an inline element, 8-9 an
            // entity, 10 a highlighted word, the rest a plain word. A draw of 7 fails r < 5 and
            // passes r < 8.
            const unsigned r = m_rng.below(100);
            if (r < 5) {
                link();
            } else if (r < 8) {
                static constexpr std::array<std::string_view, 4> Inline = {"em", "strong", "code",
                                                                           "b"};
                // Kept for the closing tag, as a second draw could name another element.
                const std::string_view tag = Inline[m_rng.below(unsigned(Inline.size()))];
                m_out += '<';
                m_out += tag;
                m_out += '>';
                words(1 + m_rng.below(3));
                m_out += "</";
                m_out += tag;
                m_out += '>';
            } else if (r < 10) {
                m_out += Entities[m_rng.below(unsigned(std::size(Entities)))];
            } else if (r < 11) {
                m_out += "<span class=\"highlight\">";
                m_out += word();
                m_out += "</span>";
            } else {
                m_out += word();
            }
        }
        m_out += ". ";
    }

    void paragraph(std::string_view indent)
    {
        m_out += indent;
        m_out += m_rng.chance(20) ? "<p class=\"lead\">" : "<p>";
        const unsigned count = 1 + m_rng.below(5);
        for (unsigned i = 0; i < count; ++i) {
            sentence();
            // Breaks the source line inside the paragraph. This may also follow the last sentence,
            // and the closing tag then stands on a line of its own.
            if (m_rng.chance(15)) {
                m_out += '\n';
                m_out += indent;
                m_out += "  ";
            }
        }
        m_out += "</p>\n";
    }

    void navigation()
    {
        m_out += "<header class=\"site-header\">\n  <nav aria-label=\"Main\">\n    <ul>\n";
        const unsigned items = 6 + m_rng.below(10);
        for (unsigned i = 0; i < items; ++i) {
            m_out += "      <li class=\"nav-item\"><a href=\"/";
            m_out += word();
            m_out += "/\">";
            m_out += word();
            m_out += "</a></li>\n";
        }
        m_out += "    </ul>\n  </nav>\n</header>\n";
    }

    void list(std::string_view indent)
    {
        // Drawn once and used for both tags, so that the closing one matches.
        const bool ordered = m_rng.chance(30);
        m_out += indent;
        m_out += ordered ? "<ol>\n" : "<ul class=\"bullets\">\n";
        const unsigned items = 2 + m_rng.below(6);
        for (unsigned i = 0; i < items; ++i) {
            m_out += indent;
            m_out += "  <li>";
            if (m_rng.chance(40))
                link();
            else
                words(3 + m_rng.below(9));
            m_out += "</li>\n";
        }
        m_out += indent;
        m_out += ordered ? "</ol>\n" : "</ul>\n";
    }

    void table(std::string_view indent)
    {
        // Fixed for the whole table, so that each body row has as many cells as the head: with 3
        // columns, a name and two numbers.
        const unsigned columns = 2 + m_rng.below(4);
        m_out += indent;
        m_out += "<table class=\"data\">\n";
        m_out += indent;
        m_out += "  <thead><tr>";
        for (unsigned c = 0; c < columns; ++c) {
            m_out += "<th scope=\"col\">";
            m_out += word();
            m_out += "</th>";
        }
        m_out += "</tr></thead>\n";
        m_out += indent;
        m_out += "  <tbody>\n";
        const unsigned rows = 2 + m_rng.below(8);
        for (unsigned r = 0; r < rows; ++r) {
            m_out += indent;
            m_out += "    <tr>";
            for (unsigned c = 0; c < columns; ++c) {
                m_out += c == 0 ? "<td class=\"name\">" : "<td>";
                if (c == 0)
                    m_out += word();
                else
                    number();
                m_out += "</td>";
            }
            m_out += "</tr>\n";
        }
        m_out += indent;
        m_out += "  </tbody>\n";
        m_out += indent;
        m_out += "</table>\n";
    }

    void figure(std::string_view indent)
    {
        m_out += indent;
        m_out += "<figure>\n";
        m_out += indent;
        m_out += "  <img src=\"/images/";
        m_out += word();
        m_out += '-';
        number();
        m_out += ".jpg\" alt=\"";
        words(3 + m_rng.below(5));
        m_out += "\" width=\"640\" height=\"360\" loading=\"lazy\">\n";
        m_out += indent;
        m_out += "  <figcaption>";
        words(4 + m_rng.below(10));
        m_out += "</figcaption>\n";
        m_out += indent;
        m_out += "</figure>\n";
    }

    // The '>' between the two words comes before the closing mark, so the first '>' after the
    // opening does not end the comment.
    void comment()
    {
        m_out += "  <!-- related: ";
        m_out += word();
        m_out += " > ";
        m_out += word();
        m_out += " -->\n";
    }

    // The id is one of 100000 numbers and is not compared with earlier ones, so it can repeat on a
    // long page.
    void article()
    {
        m_out += "<article class=\"story\" id=\"story-";
        number();
        m_out += "\">\n  <h2>";
        words(3 + m_rng.below(6));
        m_out += "</h2>\n  <p class=\"byline\">By <a href=\"/authors/";
        m_out += word();
        m_out += "\">";
        words(2);
        m_out += "</a> &middot; <time datetime=\"2019-10-0";
        // Adds '1' to '9' after the 0 already written, giving days 01 to 09; a larger range would
        // run past the digits.
        m_out += char('1' + m_rng.below(9));
        m_out += "\">";
        words(2);
        m_out += "</time></p>\n";
        const unsigned blocks = 3 + m_rng.below(8);
        for (unsigned b = 0; b < blocks; ++b) {
            // Shares in 100: 70 paragraphs, 10 lists, 6 tables, 7 figures, 4 comments, 3 scripts.
            // The script calls the track function from HeadScript.
            const unsigned r = m_rng.below(100);
            if (r < 70)
                paragraph("  ");
            else if (r < 80)
                list("  ");
            else if (r < 86)
                table("  ");
            else if (r < 93)
                figure("  ");
            else if (r < 97)
                comment();
            else
                m_out += "  <script>if (window.innerWidth < 640) { track('narrow', 1); "
                         "}</script>\n";
        }
        m_out += "</article>\n";
    }

private:
    std::string &m_out;
    Random &m_rng;
};

std::string realisticPage(std::size_t bytes, Random &rng)
{
    std::string out;
    out.reserve(bytes + 4096);
    PageWriter page(out, rng);
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>";
    page.words(5);
    out += " &ndash; Example News</title>\n"
           "<link rel=\"stylesheet\" href=\"/static/site.css?v=20191003\">\n";
    out += StyleSheet;
    out += HeadScript;
    out += "</head>\n<body class=\"home\">\n";
    page.navigation();
    out += "<main id=\"content\">\n";
    const std::string_view closing = "</main>\n<footer><p>&copy; 2019 Example News</p></footer>\n"
                                     "</body>\n</html>\n";
    // The size is tested only between blocks, with the closing part counted in, so the result has
    // at least `bytes` bytes and the last block may run over. A very small size still gives the
    // head, navigation and footer.
    while (out.size() + closing.size() < bytes) {
        if (rng.chance(5))
            page.navigation();
        else
            page.article();
    }
    out += closing;
    return out;
}

// A round writes a tag of about 4.2 bytes and 3 to 13 characters, 8 on average, which puts a '<'
// roughly every 12 bytes. Opening and closing tags are drawn independently and need not pair up.
std::string tagDense(std::size_t bytes, Random &rng)
{
    static constexpr std::array<std::string_view, 10> Tags = {"b",  "i", "em", "td",   "tr",
                                                              "li", "a", "p",  "span", "u"};
    static constexpr std::string_view Letters = "abcdefghijklmnopqrstuvwxyz ,.&;0123456789";
    std::string out;
    // The longest round takes 21 bytes: "</", "span", '>', 13 characters and a line feed. It
    // starts at bytes - 1 at the latest, so the text ends at most 20 bytes over and fits the room
    // reserved.
    out.reserve(bytes + 32);
    while (out.size() < bytes) {
        out += rng.chance(50) ? "<" : "</";
        out += Tags[rng.below(unsigned(Tags.size()))];
        out += '>';
        const unsigned len = 3 + rng.below(11);
        for (unsigned i = 0; i < len; ++i)
            out += Letters[rng.below(unsigned(Letters.size()))];
        if (rng.chance(3))
            out += '\n';
    }
    return out;
}

std::string plainText(std::size_t bytes, Random &rng)
{
    std::string out;
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        // The least length of the line, 40 to 99 bytes without its line end; the last word may
        // take it further.
        const unsigned lineLength = 40 + rng.below(60);
        const std::size_t start = out.size();
        while (out.size() - start < lineLength) {
            if (out.size() != start)
                out += ' ';
            out += Words[rng.below(unsigned(std::size(Words)))];
        }
        // Written before the size is tested again, so the text ends with a whole CR LF. About 15
        // lines in 100 also close a paragraph with a full stop and an empty line.
        out += rng.chance(85) ? "\r\n" : ".\r\n\r\n";
    }
    return out;
}

} // namespace

const char *corpusName(Corpus kind)
{
    switch (kind) {
    case Corpus::Realistic:
        return "realistic";
    case Corpus::TagDense:
        return "tag-dense";
    case Corpus::PlainText:
        return "text";
    }
    return "?";
}

std::optional<Corpus> corpusFromName(std::string_view name)
{
    // Compares with corpusName, so the spelling is kept in one place; case matters. A new kind
    // must be added to this list as well as to both switches, or its name is not found.
    for (Corpus kind : {Corpus::Realistic, Corpus::TagDense, Corpus::PlainText}) {
        if (name == corpusName(kind))
            return kind;
    }
    return std::nullopt;
}

std::string makeCorpus(Corpus kind, std::size_t bytes, std::uint64_t seed)
{
    Random rng(seed);
    switch (kind) {
    case Corpus::Realistic:
        return realisticPage(bytes, rng);
    case Corpus::TagDense:
        return tagDense(bytes, rng);
    case Corpus::PlainText:
        return plainText(bytes, rng);
    }
    return {};
}

} // namespace vorlin::bench
