// SPDX-License-Identifier: GPL-3.0-or-later
// Extracting the visible text of fetched bodies: HTML rules, charsets, other formats, hostile input.
#include "text/TextExtract.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

// One row of a table test: a body and its Content-Type go in, the visible text comes out. An empty
// contentType stands for a page served without a type.
struct Case {
    const char* name;
    // A std::string and not a C string, so that a row can carry NUL bytes, as the UTF-16 rows do
    // in nearly half of their bytes.
    std::string body;
    std::string contentType;
    std::string expected; // UTF-8
};

// Comparing UTF-8 bytes keeps the expected strings independent of the locale the tests run in.
std::string utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

std::string textOf(const std::string& body, const std::string& contentType)
{
    return utf8(extractText(body, contentType).text);
}

// Uses EXPECT and not ASSERT, so one failing row does not hide the rows after it; the trace names
// the row. A row passes only if the extractor also reports no problem, so inputs that should give
// a reason instead of text need a test of their own.
void expectTexts(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExtractedText result = extractText(c.body, c.contentType);
        EXPECT_EQ(utf8(result.text), c.expected);
        EXPECT_TRUE(result.problem.empty()) << utf8(result.problem);
    }
}

// Reserves the final size first, since some callers build strings of several megabytes.
std::string repeat(const std::string& s, size_t times)
{
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

// Adds no byte order mark; rows that want one put it in front. The units of a u"" literal are
// already split into surrogates, so they are just written out byte by byte: the euro sign, U+20AC,
// becomes AC 20 in little-endian order and 20 AC in big-endian.
std::string utf16(const std::u16string& s, bool bigEndian)
{
    std::string out;
    for (char16_t c : s) {
        const char low = char(c & 0xFF), high = char(c >> 8);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

std::string utf16le(const std::u16string& s)
{
    return utf16(s, false);
}

std::string utf16be(const std::u16string& s)
{
    return utf16(s, true);
}

// The steady clock is not moved by changes to the system time, and the copy into *result lies
// outside the measured span. The time is known only once the extraction has returned, so comparing
// it with a limit reports a slow run but does not cut it short.
double secondsToExtract(const std::string& body, const std::string& contentType, ExtractedText* result = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    ExtractedText r = extractText(body, contentType);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result)
        *result = r;
    return seconds;
}

// Far above what any of these inputs needs (a few seconds at most, even on a busy machine); the faults
// this catches are libxml2's quadratic paths, which take minutes.
// A hang guard, not a speed target: the sanitizer build runs unoptimised and instrumented, about ten
// times slower, beside other work.
#ifdef BELFROST_SANITIZE_BUILD
const double kGenerousSeconds = 300.0;
#else
const double kGenerousSeconds = 30.0;
#endif

} // namespace

TEST(TextExtractHtml, ShowsWhatAReaderSees)
{
    // Inline elements put nothing between words, blocks and br end a line, and table cells are set
    // apart by one blank. Runs of white space then shrink to one blank and empty lines go, so two
    // br in a row give a single line break, and even pre keeps its line breaks but not its
    // indentation.
    expectTexts({
        {"inline markup does not split words", "<b>Center</b> School 2&nbsp;Hour Delay", "text/html",
         "Center School 2 Hour Delay"},
        {"inline elements join without adding spaces",
         "<p>Cen<span>ter</span> <i>Sch</i><em>o</em><strong>ol</strong> <a href='/x'><font>2</font></a> Hour</p>",
         "text/html", "Center School 2 Hour"},
        {"script, style, head, title, comments, noscript and template are hidden",
         "<html><head><title>Title words</title><style>p { color: red }</style>"
         "<script>var s = \"<p>in script</p>\";</script></head>"
         "<body><p>Shown<!-- a comment --> text</p><noscript>Enable scripts</noscript>"
         "<template><p>Template</p></template><script>document.write('late')</script></body></html>",
         "text/html", "Shown text"},
        {"attribute values are not text",
         "<p title=\"tooltip\"><a href=\"http://example.test/closed\">Link</a> "
         "<img alt=\"Closed today\" src=\"c.png\"> <input value=\"typed\"></p>",
         "text/html", "Link"},
        {"named and numeric entities are decoded",
         "<p>Fish &amp; Chips &lt;3 &eacute;t&eacute; &#233; &#x2014; &copy; &quot;q&quot;</p>", "text/html",
         "Fish & Chips <3 \xc3\xa9t\xc3\xa9 \xc3\xa9 \xe2\x80\x94 \xc2\xa9 \"q\""},
        {"no-break spaces are plain spaces", "<p>2&nbsp;Hour&#160;Delay&nbsp;&nbsp;today</p>", "text/html",
         "2 Hour Delay today"},
        {"blocks are separated by line breaks",
         "<div>One</div><div>Two</div><p>Three</p><h2>Four</h2><ul><li>Five</li><li>Six</li></ul>"
         "<section>Seven</section><blockquote>Eight</blockquote><dl><dt>Nine</dt><dd>Ten</dd></dl>",
         "text/html", "One\nTwo\nThree\nFour\nFive\nSix\nSeven\nEight\nNine\nTen"},
        {"br and hr break lines", "Line one<br>Line two<br/><br>Line three<hr>Line four", "text/html",
         "Line one\nLine two\nLine three\nLine four"},
        {"table rows are lines and cells are separated",
         "<table><tr><td>Center School</td><td>2 Hour Delay</td></tr>"
         "<tr><th>Lincoln</th><th>Closed</th></tr></table>",
         "text/html", "Center School 2 Hour Delay\nLincoln Closed"},
        {"white space collapses, lines are trimmed, no empty lines",
         "\n\n<p>  Many \n\t  spaces   here  </p>\n\n\n<p>\n next </p><div> </div><p></p>\n", "text/html",
         "Many spaces here\nnext"},
        {"pre keeps its lines", "<p>Before</p><pre>line 1\n  line   2\n\n\nline 3</pre>After", "text/html",
         "Before\nline 1\nline 2\nline 3\nAfter"},
        {"elements hidden by attribute or inline style",
         "<p>Open</p><div hidden>Closed</div><p style=\"color: red; display : none\">Closed</p>"
         "<span style=\"visibility:hidden\">Closed</span>",
         "text/html", "Open"},
        {"soft hyphens and zero-width characters vanish", "<p>De&shy;lay&#8203;ed</p>", "text/html", "Delayed"},
        {"unclosed paragraphs and items", "<p>First<p>Second<ul><li>Third<li>Fourth</ul>", "text/html",
         "First\nSecond\nThird\nFourth"},
        {"XHTML served as application/xhtml+xml",
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head>"
         "<body><p><b>Center</b> School</p><p>Next</p></body></html>",
         "application/xhtml+xml", "Center School\nNext"},
        {"no type: markup is read as HTML", "<div><p>Para</p><p>Graph</p></div>", "", "Para\nGraph"},
    });
}

// A drop-down list shows one option, a list box those selected: the other options are choices offered, not
// text of the page.
TEST(TextExtractHtml, OnlyTheOptionsABrowserShowsAreText)
{
    // A list counts as a list box when it has "multiple" or a size above 1; size=1 is still a
    // drop-down list. The choice is made over the whole list, so a selected option in the second
    // optgroup beats the first option of the first. The text shown stands on a line of its own,
    // which is why "Status", "Closed" and "today" are three lines.
    expectTexts({
        {"a drop-down list shows its first option", "<select><option>One</option><option>Two</option></select>",
         "text/html", "One"},
        {"or the one selected",
         "<p>Status <select><option>Open</option><option selected>Closed</option>"
         "<option>2 Hour Delay</option></select> today</p>",
         "text/html", "Status\nClosed\ntoday"},
        {"the last of several selected",
         "<select><option selected>One</option><option selected>Two</option><option>Three</option></select>",
         "text/html", "Two"},
        {"the first that is not disabled",
         "<select><option disabled>Choose</option><option>One</option><option>Two</option></select>", "text/html",
         "One"},
        {"unclosed options, in groups",
         "<select><optgroup label=a><option>One<option>Two</optgroup><optgroup label=b><option selected>Three"
         "<option>Four</optgroup></select>",
         "text/html", "Three"},
        {"a list box shows the options selected",
         "<select multiple><option>One<option selected>Two<option>Three<option selected>Four</select>", "text/html",
         "Two\nFour"},
        {"a list box of several rows with none selected shows no text",
         "<p>Before</p><select size=\"3\"><option>One<option>Two</select><p>After</p>", "text/html", "Before\nAfter"},
        {"a list box of one row is a drop-down list", "<select size=1><option>One<option>Two</select>", "text/html",
         "One"},
        {"each list on its own", "<select><option>A1<option selected>A2</select><select><option>B1<option>B2</select>",
         "text/html", "A2\nB1"},
        {"suggestions and options outside a list", "<datalist><option>Closed</option></datalist><option>Loose</option>",
         "text/html", "Loose"},
        {"XHTML",
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><select>"
         "<option>Open</option><option selected=\"selected\">Closed</option></select></body></html>",
         "application/xhtml+xml", "Closed"},
    });
}

// The phrase is broken up by a font element, a bold word and a no-break space, yet a plain
// substring search has to find it, because the extractor is expected to join the parts with
// ordinary single blanks.
TEST(TextExtractHtml, ThePhraseOfAConditionIsFound)
{
    const std::string page = "<html><body><table><tr><td><font size=2><b>Center</b> School 2&nbsp;Hour Delay</font>"
                             "</td></tr></table></body></html>";
    const ExtractedText result = extractText(page, "text/html; charset=UTF-8");
    // Searches instead of comparing the whole text, so this test holds even if the layout around
    // the phrase changes.
    EXPECT_NE(result.text.Find("Center School 2 Hour Delay"), wxNOT_FOUND) << utf8(result.text);
    EXPECT_TRUE(result.problem.empty());
}

TEST(TextExtractCharset, BytesBecomeTheRightCharacters)
{
    // The literal is split before the "e" because a hex escape takes in as many hex digits as
    // follow: "\xdfe" would be read as one number too large for a char. Other literals below are
    // split for the same reason.
    const std::string latin1 = "<p>caf\xe9 Stra\xdf"
                               "e</p>";
    const std::string cafeUtf8 = "caf\xc3\xa9 Stra\xc3\x9f"
                                 "e";
    // The rows fix which source of the charset wins. A known charset in the header beats meta, an
    // unknown one gives way to meta, and with neither the bytes are tried as UTF-8. A header
    // naming UTF-16 is disregarded when the bytes are plainly ASCII-based. In the invalid UTF-8
    // row, the \xc3 before </p> must cost one U+FFFD without swallowing the "<", or the paragraph
    // would not end there.
    expectTexts({
        {"ISO-8859-1 from the header", latin1, "text/html; charset=ISO-8859-1", cafeUtf8},
        {"quoted charset parameter", latin1, "text/html; Charset=\"iso-8859-1\"", cafeUtf8},
        {"windows-1252 punctuation",
         "<p>\x93"
         "Closed\x94 \x80"
         "5 \x96 ok</p>",
         "text/html; charset=windows-1252",
         "\xe2\x80\x9c"
         "Closed\xe2\x80\x9d \xe2\x82\xac"
         "5 \xe2\x80\x93 ok"},
        {"meta http-equiv",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
         "<body>" +
             latin1 + "</body></html>",
         "text/html", cafeUtf8},
        {"meta charset without a type header", "<meta charset='windows-1252'>" + latin1, "", cafeUtf8},
        {"header wins over meta", "<meta charset=\"iso-8859-1\"><p>caf\xc3\xa9</p>", "text/html; charset=utf-8",
         "caf\xc3\xa9"},
        {"an unknown header charset falls back to meta", "<meta charset=\"iso-8859-1\">" + latin1,
         "text/html; charset=x-no-such-charset", cafeUtf8},
        {"UTF-8 by default", "<p>caf\xc3\xa9 \xe2\x82\xac</p>", "text/html", "caf\xc3\xa9 \xe2\x82\xac"},
        {"invalid UTF-8 is replaced, not dropped", "<p>Delay \xff today \xc3</p><p>caf\xc3\xa9</p>",
         "text/html; charset=utf-8", "Delay \xef\xbf\xbd today \xef\xbf\xbd\ncaf\xc3\xa9"},
        {"UTF-8 byte order mark", "\xef\xbb\xbf<p>caf\xc3\xa9</p>", "text/html", "caf\xc3\xa9"},
        {"UTF-16 with byte order mark", "\xff\xfe" + utf16le(u"<p>caf\u00e9 \u20ac</p>"), "text/html",
         "caf\xc3\xa9 \xe2\x82\xac"},
        {"UTF-16 named by the header", utf16le(u"<p>caf\u00e9</p>"), "text/html; charset=utf-16le", "caf\xc3\xa9"},
        {"UTF-16 without any label", utf16le(u"<html><body><p>Hello w\u00f6rld</p></body></html>"), "",
         "Hello w\xc3\xb6rld"},
        {"a header claiming UTF-16 for ASCII-based bytes", "<p>caf\xc3\xa9</p>", "text/html; charset=UTF-16",
         "caf\xc3\xa9"},
        {"other charsets through the platform's converter", "<p>\xe1\xe2\xe3</p>", "text/html; charset=koi8-r",
         "\xd0\x90\xd0\x91\xd0\xa6"},
        {"plain text in ISO-8859-1", "caf\xe9", "text/plain; charset=iso-8859-1", "caf\xc3\xa9"},
        {"XML declaration",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><title>Stra\xdf"
         "e</title></rss>",
         "application/rss+xml",
         "Stra\xc3\x9f"
         "e"},
    });
}

// Bodies that declare no charset (or only one nobody knows) and bytes that are not valid in their charset.
TEST(TextExtractCharset, UndeclaredAndBrokenBytes)
{
    // A lone \xe9 followed by a blank is not valid UTF-8, so these bytes force the fallback. The
    // bytes 93, 94 and 80 tell windows-1252 from ISO-8859-1: in the first they are curly quotes
    // and the euro sign, in the second control characters.
    const std::string cafe1252 = "Caf\xe9 ferm\xe9 \x93"
                                 "open\x94 \x80"
                                 "5";
    // The same words in UTF-8. They serve as the expected text and also as input, for the rows
    // where undeclared bytes are valid UTF-8 and must not be taken for windows-1252.
    const std::string cafeUtf8 = "Caf\xc3\xa9 ferm\xc3\xa9 \xe2\x80\x9c"
                                 "open\xe2\x80\x9d \xe2\x82\xac"
                                 "5";
    // The s suffix keeps the leading NUL; as a plain C string this would be empty.
    const std::string surrogateLe = "\x00\xd8"s; // a high surrogate with no low one after it
    // Broken bytes must cost one replacement character and no more. The lone surrogate is followed
    // by "b", which has to survive, and the single "x" added to the last row is half a unit, so it
    // turns into one U+FFFD at the end. The surrogate pair, in contrast, has to come out as one
    // character of four UTF-8 bytes.
    expectTexts({
        {"undeclared HTML that is not UTF-8 is windows-1252", "<p>" + cafe1252 + "</p>", "text/html", cafeUtf8},
        {"undeclared plain text without a type", cafe1252, "", cafeUtf8},
        {"undeclared JSON", "{\"a\":\"" + cafe1252 + "\"}", "application/json", cafeUtf8},
        {"undeclared XML", "<rss><title>" + cafe1252 + "</title></rss>", "application/rss+xml", cafeUtf8},
        {"an unknown header charset and no meta", "<p>" + cafe1252 + "</p>", "text/html; charset=x-no-such-charset",
         cafeUtf8},
        {"an unknown meta charset", "<meta charset=\"x-no-such-charset\"><p>" + cafe1252 + "</p>", "text/html",
         cafeUtf8},
        {"an unknown header charset with UTF-8 bytes", "<p>" + cafeUtf8 + "</p>",
         "text/html; charset=x-no-such-charset", cafeUtf8},
        {"undeclared valid UTF-8 stays UTF-8", "<p>" + cafeUtf8 + "</p>", "", cafeUtf8},
        // The five bytes windows-1252 leaves undefined are control characters to browsers: blanks, not U+FFFD.
        {"undefined windows-1252 bytes", "<p>a\x81"
                                         "b\x8d"
                                         "c\x9d"
                                         "d \xe9</p>",
         "text/html; charset=windows-1252", "a b c d \xc3\xa9"},
        {"UTF-16BE with byte order mark", "\xfe\xff" + utf16be(u"<p>caf\u00e9 \u20ac</p>"), "text/html",
         "caf\xc3\xa9 \xe2\x82\xac"},
        {"UTF-16BE without byte order mark or label", utf16be(u"<html><body><p>Hello w\u00f6rld</p></body></html>"),
         "", "Hello w\xc3\xb6rld"},
        {"UTF-16BE named by the header", utf16be(u"<p>caf\u00e9</p>"), "text/html; charset=utf-16be", "caf\xc3\xa9"},
        {"UTF-16 surrogate pair", "\xff\xfe" + utf16le(u"<p>smile \U0001F600 ok</p>"), "text/html",
         "smile \xf0\x9f\x98\x80 ok"},
        {"a lone UTF-16 surrogate costs one character, not the rest",
         "\xff\xfe" + utf16le(u"<p>a") + surrogateLe + utf16le(u"b caf\u00e9</p>"), "text/html",
         "a\xef\xbf\xbd"
         "b caf\xc3\xa9"},
        {"UTF-16 cut in the middle of a unit", "\xff\xfe" + utf16le(u"caf\u00e9 ok") + "x", "text/plain",
         "caf\xc3\xa9 ok\xef\xbf\xbd"},
    });
}

TEST(TextExtractPlainText, IsItsOwnText)
{
    // Blanks are tidied as in HTML, but tags and entities are left as typed, because text/plain
    // has no markup. Without a type the content decides: "[Closed] Center School" opens like a
    // JSON array, does not go on as one, and is kept whole.
    expectTexts({
        {"lines kept, blanks collapsed and trimmed",
         "  Center School:   2 Hour Delay  \r\n\r\n\tLincoln:\tClosed\r\n\n", "text/plain",
         "Center School: 2 Hour Delay\nLincoln: Closed"},
        {"markup in plain text stays literal", "a <b>bold</b> &amp; claim", "text/plain; charset=utf-8",
         "a <b>bold</b> &amp; claim"},
        {"CSV", "School,Status\nCenter,2 Hour Delay\n", "text/csv", "School,Status\nCenter,2 Hour Delay"},
        {"no type and no markup", "Center School\n2 Hour Delay", "", "Center School\n2 Hour Delay"},
        {"no type, looks like JSON but is not", "[Closed] Center School", "", "[Closed] Center School"},
    });
}

TEST(TextExtractJson, GivesStringValuesOnePerLine)
{
    // Raw literals let the backslashes reach the JSON parser instead of the C++ compiler. The
    // document mixes strings with a number, a boolean, a null and nested containers, of which the
    // strings alone may show up, without their keys.
    const std::string doc = R"({"name":"Caf\u00e9","emoji":"\ud83d\ude00","path":"a\/b","quote":"say \"hi\"",)"
                            R"("count":12,"ok":true,"none":null,"nested":{"list":["one", "two"]},)"
                            R"("lines":"line1\nline2","broken":"\ud800x"})";
    const std::string expected = "Caf\xc3\xa9\n\xf0\x9f\x98\x80\na/b\nsay \"hi\"\none\ntwo\nline1 line2\n\xef\xbf\xbdx";
    // The row with HTML in a value shows that a string with markup goes through the HTML rules,
    // script removal included, while "AT&T" beside it keeps its bare ampersand.
    expectTexts({
        {"application/json", doc, "application/json", expected},
        {"+json type", doc, "application/ld+json; charset=utf-8", expected},
        {"text/json", doc, "text/json", expected},
        {"no type, starts with a brace", "  " + doc, "", expected},
        {"HTML inside a value",
         R"({"html":"<p><b>Center</b> School 2&nbsp;Hour Delay</p><script>x()</script>","plain":"AT&T"})",
         "application/json", "Center School 2 Hour Delay\nAT&T"},
    });
}

TEST(TextExtractJson, MalformedInputEndsCleanly)
{
    expectTexts({
        {"unterminated string", R"({"a":"unterminated)", "application/json", "unterminated"},
        {"cut inside an escape", R"({"a":"x\u12)", "application/json", "xu12"},
        {"backslash at the end", "[\"abc\\", "application/json", "abc"},
        {"no closing brackets", R"([["one",["two")", "application/json", "one\ntwo"},
    });
    // A million open brackets would exhaust the call stack of a parser that calls itself once per
    // level.
    const std::string deep = repeat("[", 1000000) + "\"bottom\"" + repeat("]", 1000000);
    ExtractedText result;
    EXPECT_LT(secondsToExtract(deep, "application/json", &result), kGenerousSeconds);
    EXPECT_EQ(utf8(result.text), "bottom");
    // Valid JSON without a string value: key names do not count as text, so a reason is expected
    // in place of it.
    const ExtractedText nothing = extractText("{\"key\": 1, \"other\": [true, null]}", "application/json");
    EXPECT_TRUE(nothing.text.empty());
    EXPECT_FALSE(nothing.problem.empty());
}

namespace {

// Carries HTML in two ways, escaped with entities and inside CDATA, both with a script or style
// that must not show. The escaped kind has to be decoded twice: "&amp;nbsp;" is "&nbsp;" after the
// XML step and a blank after the HTML step, giving "two hours late.".
const char kRss[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>District News</title>
<item><title>Center School 2 Hour Delay</title>
<description>&lt;p&gt;Buses run &lt;b&gt;two hours&lt;/b&gt;&amp;nbsp;late.&lt;/p&gt;
&lt;script&gt;track()&lt;/script&gt;</description>
<link>http://news.example.test/?id=1&amp;ref=rss</link></item>
<item><title>Lincoln &amp; Oak Closed</title>
<description><![CDATA[<div>All <i>activities</i> canceled.</div><style>div{}</style>]]></description></item>
</channel></rss>
)";

// One line per element that has text, in document order. The address in the link is kept as text,
// with its "&amp;" decoded once.
const char kRssText[] = "District News\nCenter School 2 Hour Delay\nBuses run two hours late.\n"
                        "http://news.example.test/?id=1&ref=rss\nLincoln & Oak Closed\nAll activities canceled.";

} // namespace

TEST(TextExtractFeeds, RssItemsAndTheirHtml)
{
    // The same feed must give the same text whatever type it is served with, text/html included.
    // In the last row &eacute; and &nbsp; are names XML does not define and are still decoded,
    // whereas &bogus; is unknown to HTML too and stays as written, like the bare ampersand in
    // "AT&T".
    expectTexts({
        {"application/rss+xml", kRss, "application/rss+xml", kRssText},
        {"text/xml", kRss, "text/xml", kRssText},
        {"application/xml", kRss, "application/xml; charset=utf-8", kRssText},
        {"no type", kRss, "", kRssText},
        {"feed served as text/html", kRss, "text/html", kRssText},
        {"HTML entity names, which XML lacks, do not break later ones",
         "<rss><channel><title>Caf&eacute;&nbsp;Hill</title><item><title>Oak &amp; Elm</title>"
         "<description>&lt;b&gt;Closed&lt;/b&gt; AT&T &bogus; end</description></item></channel></rss>",
         "application/rss+xml", "Caf\xc3\xa9 Hill\nOak & Elm\nClosed AT&T &bogus; end"},
    });
}

TEST(TextExtractFeeds, Atom)
{
    // One title and one content element hold escaped HTML; the last content holds real XHTML
    // elements inside the feed. Both kinds must follow the HTML rules, so the two escaped
    // paragraphs make two lines, "<b>Cl</b>osed" is one word and the br starts a new line.
    const std::string atom = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Closings</title>
<entry><title type="html">&lt;em&gt;Center&lt;/em&gt; School</title>
<content type="html">&lt;p&gt;2 Hour&lt;/p&gt;&lt;p&gt;Delay&lt;/p&gt;</content></entry>
<entry><title>Lincoln</title><content type="xhtml">
<div xmlns="http://www.w3.org/1999/xhtml"><p><b>Cl</b>osed <br/>today</p></div></content></entry>
</feed>)";
    expectTexts(
        {{"atom", atom, "application/atom+xml", "Closings\nCenter School\n2 Hour\nDelay\nLincoln\nClosed\ntoday"}});
}

TEST(TextExtractFeeds, EntitiesAreNeitherLoadedNorExpanded)
{
    // The reference stays as written: neither the file's content nor anything else takes its place.
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>"
                                 "<r><a>before</a><b>&xxe;</b><c>after</c></r>";
    EXPECT_EQ(textOf(external, "application/xml"), "before\n&xxe;\nafter");

    // Ten levels, each holding ten references to the one before: expanding lol9 in full would give
    // 10^9 copies of "lol", about 3 GB.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"" + repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">";
    bomb += "]><lolz>&lol9;</lolz>";
    ExtractedText result;
    EXPECT_LT(secondsToExtract(bomb, "application/xml", &result), kGenerousSeconds);
    // Two copies in a row would show that at least one level was expanded. The length limit below
    // also catches a partial expansion in some other form.
    EXPECT_EQ(utf8(result.text).find("lollol"), std::string::npos);
    EXPECT_LT(result.text.length(), 1000u);
}

TEST(TextExtractNotText, BinaryTypesGiveAReason)
{
    // The body is good HTML, so nothing but the type can cause the refusal. The list includes
    // image/svg+xml and a type with "openxmlformats" in its name, which a loose search for "xml"
    // would take for XML.
    for (const char* type :
         {"image/png", "image/svg+xml", "application/pdf", "audio/mpeg", "video/mp4", "application/octet-stream",
          "application/zip", "font/woff2", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}) {
        SCOPED_TRACE(type);
        const ExtractedText result = extractText("<p>Center School 2 Hour Delay</p>", type);
        EXPECT_TRUE(result.text.empty());
        EXPECT_EQ(utf8(result.problem), std::string("not a text page (") + type + ")");
    }
}

TEST(TextExtractNotText, BinaryBodiesAreRecognised)
{
    // Noise from a fixed seed, so a failure can be repeated with the same bytes. The unsigned
    // arithmetic wraps by definition, and the top byte is used because the low bits of such a
    // generator follow short cycles.
    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += char(seed >> 24);
    }
    // The length is given because the literal contains NULs: 8 bytes of signature, 4 of chunk
    // length and 4 for "IHDR" make 16.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + noise;
    // Readable markup around 2000 NULs still counts as binary. TruncatedAndBrokenMarkup holds the
    // other side of this rule: a couple of stray NULs in a page are dropped and the text is kept.
    const std::string zeros = "<p>text</p>" + std::string(2000, '\0') + "<p>more</p>";
    // Each kind of body is paired with a text type or with none, so the content has to outweigh
    // what the header claims.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {png, "text/html"},
        {png, ""},
        {"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj", "text/plain"},
        {noise, ""},
        {noise, "text/html"},
        {zeros, ""},
        {zeros, "text/plain"}};
    for (const auto& [body, type] : cases) {
        SCOPED_TRACE(type + ": " + body.substr(0, 8));
        const ExtractedText result = extractText(body, type);
        EXPECT_TRUE(result.text.empty()) << utf8(result.text);
        // rfind with position 0 is a test for a prefix. The part in brackets is left open, because
        // here the finding comes from the bytes and not from a type.
        EXPECT_EQ(utf8(result.problem).rfind("not a text page (", 0), 0u) << utf8(result.problem);
    }
}

TEST(TextExtractNotText, EmptyAndTextlessPages)
{
    // No bytes at all and nothing but white space are to be reported in the same words.
    for (const char* body : {"", " \r\n\t "}) {
        const ExtractedText result = extractText(body, "text/html");
        EXPECT_TRUE(result.text.empty());
        EXPECT_EQ(utf8(result.problem), "empty page");
    }
    // Not an empty page, but one without visible text, since the title and the script are both
    // hidden. It must say so in some way; the wording is not fixed here.
    const ExtractedText scriptOnly =
        extractText("<html><head><title>App</title></head><body><script>render()</script></body></html>", "text/html");
    EXPECT_TRUE(scriptOnly.text.empty());
    EXPECT_FALSE(scriptOnly.problem.empty());
}

TEST(TextExtractRobustness, DeepNestingKeepsTheTextAfterIt)
{
    // The text at the bottom and the paragraph after 100000 closing tags both have to appear, so
    // running into a depth limit must neither lose the rest of the page nor overflow the stack.
    const std::string nested =
        "<p>Before</p>" + repeat("<div>", 100000) + "Deep text" + repeat("</div>", 100000) + "<p>After</p>";
    ExtractedText result;
    EXPECT_LT(secondsToExtract(nested, "text/html", &result), kGenerousSeconds);
    EXPECT_EQ(utf8(result.text), "Before\nDeep text\nAfter");

    // 200000 elements are still open when the input ends, and the text inside the innermost one
    // must be returned all the same.
    const std::string unclosed = repeat("<div><span>", 100000) + "Bottom";
    EXPECT_LT(secondsToExtract(unclosed, "text/html", &result), kGenerousSeconds);
    EXPECT_EQ(utf8(result.text), "Bottom");

    // Old hand-written pages leave tags open; hundreds of them must not hide what follows.
    std::string sloppy = "<html><body>";
    // Every round leaves a font and a b element open, so 800 of them surround the last paragraph.
    for (int i = 0; i < 400; ++i)
        sloppy += "<p><font face=Arial><b>Item " + std::to_string(i);
    sloppy += "<p>Center School 2 Hour Delay</body></html>";
    const std::string text = textOf(sloppy, "text/html");
    // Looks for the last item together with the line after it: this shows that the final paragraph
    // is present and still starts a new line.
    EXPECT_NE(text.find("Item 399\nCenter School 2 Hour Delay"), std::string::npos) << text.substr(text.size() - 100);

    // libxml2 gives up on XML nested this deep; the same markup read as HTML still has the text.
    const std::string deepXml = "<r>" + repeat("<e>", 100000) + "x" + repeat("</e>", 100000) + "</r>";
    EXPECT_LT(secondsToExtract(deepXml, "application/xml", &result), kGenerousSeconds);
    EXPECT_EQ(utf8(result.text), "x");
}

TEST(TextExtractRobustness, TruncatedAndBrokenMarkup)
{
    // A tag, comment or script that is cut off takes with it what it had begun to cover, and the
    // text before it stays. A "<" followed by a blank opens no tag, so "a < b > c" is kept, and
    // text after </html> still counts. The NUL row needs the s suffix, without which the body
    // would end at "Cen".
    expectTexts({
        {"cut mid-word", "<html><body><p>Center School 2 Hour Del", "text/html", "Center School 2 Hour Del"},
        {"cut inside an attribute", "<div><p>Text</p><a href=\"http://exa", "text/html", "Text"},
        {"cut inside a comment", "<p>Text</p><!-- unterminated <p>gone", "text/html", "Text"},
        {"cut inside a script", "<p>Text</p><script>var x = \"<p>", "text/html", "Text"},
        {"cut inside a table", "<table><tr><td>Cell one<td>Cell two", "text/html", "Cell one Cell two"},
        {"stray end tags and angle brackets", "</div></p><p>a < b > c</span></p></html></body>more", "text/html",
         "a < b > c\nmore"},
        {"NUL bytes are dropped", "<html><body><p>Cen\0ter School</p><p>2 Hour\0 Delay</p></body></html>"s, "text/html",
         "Center School\n2 Hour Delay"},
    });
}

TEST(TextExtractRobustness, PathologicalMarkupFinishes)
{
    // All the names differ, so a parser that compares a new attribute with the earlier ones makes
    // about 45 billion comparisons for 300000 of them.
    std::string manyAttributes = "<p>Head</p><div";
    for (int i = 0; i < 300000; ++i)
        manyAttributes += " a" + std::to_string(i) + "=x";
    manyAttributes += ">Tail</div>";
    ExtractedText result;
    EXPECT_LT(secondsToExtract(manyAttributes, "text/html", &result), kGenerousSeconds);
    EXPECT_EQ(utf8(result.text), "Head\nTail");

    // The same strain on the XML side, where 100000 names mean about 5 billion comparisons. The
    // values are quoted because XML demands it.
    std::string xmlAttributes = "<r><t>Head</t><e";
    for (int i = 0; i < 100000; ++i)
        xmlAttributes += " a" + std::to_string(i) + "=\"x\"";
    xmlAttributes += ">Tail</e></r>";
    EXPECT_LT(secondsToExtract(xmlAttributes, "application/xml", &result), kGenerousSeconds);
    EXPECT_EQ(utf8(result.text), "Head\nTail");

    // Nothing but tags: parsing stops at a million elements rather than building a tree of hundreds of MB.
    const std::string tagsOnly = "<p>Start</p>" + repeat("<b>", 1200000) + "End";
    EXPECT_LT(secondsToExtract(tagsOnly, "text/html", &result), kGenerousSeconds);
    // "End" lies behind 1.2 million tags, past the point where parsing stops, so its absence is
    // the proof that the limit works, while the text before it is kept.
    EXPECT_EQ(utf8(result.text), "Start");

    // Each end tag that matches nothing makes libxml2 scan every open element.
    const std::string mismatched = "<p>Start</p>" + repeat("<div>", 100000) + repeat("</span>", 100000) + "End";
    // 100000 open elements times 100000 stray end tags would be 10^10 steps.
    EXPECT_LT(secondsToExtract(mismatched, "text/html", &result), kGenerousSeconds);
    // Checks just the beginning, so the test does not depend on whether "End" is reached.
    EXPECT_EQ(utf8(result.text).rfind("Start", 0), 0u);
}

TEST(TextExtractRobustness, EightMegabytePage)
{
    // About 400 kB of script with "<p>" in its strings. If one of these were taken for markup, the
    // text would not begin with "Paragraph 0".
    std::string page = "<html><head><script>" + repeat("var a = '<p>x</p>';\n", 20000) + "</script></head><body>";
    int paragraphs = 0;
    // Stops at the first row that passes 8 MiB. The counter then holds the number of rows, so the
    // last one is numbered paragraphs - 1.
    while (page.size() < 8u * 1024 * 1024) {
        page += "<div class=\"row\"><p>Paragraph " + std::to_string(paragraphs++) +
                " with <a href=\"/l\">a link</a> &amp; an entity.</p></div>\n";
    }
    page += "<p>Center School 2 Hour Delay</p></body></html>";
    ExtractedText result;
    EXPECT_LT(secondsToExtract(page, "text/html", &result), kGenerousSeconds);
    const std::string text = utf8(result.text);
    EXPECT_EQ(text.rfind("Paragraph 0 with a link & an entity.\n", 0), 0u) << text.substr(0, 100);
    // Last row and closing line in one search: this fails if the end of a large page is cut off or
    // the two lines are joined.
    EXPECT_NE(text.find("Paragraph " + std::to_string(paragraphs - 1) +
                        " with a link & an entity.\nCenter School 2 Hour Delay"),
              std::string::npos);
}

TEST(TextExtractRobustness, RandomMarkupNeverCrashes)
{
    // Openers without closers, closers without openers, and halves of entities, escapes and UTF-8
    // sequences, drawn from several formats, so that random joins also produce input that changes
    // format midway. The NUL needs an explicit length to survive.
    const std::vector<std::string> pieces = {"<div>",
                                             "</div>",
                                             "<p>",
                                             "<table><tr><td>",
                                             "</td>",
                                             "<script>",
                                             "</script>",
                                             "<!--",
                                             "-->",
                                             "<![CDATA[",
                                             "]]>",
                                             "&amp;",
                                             "&#x",
                                             "&#99999999;",
                                             "&nbsp",
                                             "\"",
                                             "'",
                                             "=",
                                             "<",
                                             ">",
                                             "/>",
                                             "<?xml ",
                                             "?>",
                                             "{",
                                             "}",
                                             "[",
                                             "]",
                                             "\\u12",
                                             "\\",
                                             "\":",
                                             std::string("\0", 1),
                                             "\xff",
                                             "\xc3",
                                             "\xe2\x82",
                                             "word ",
                                             "\n",
                                             "<a href=",
                                             "<rss>",
                                             "<item>",
                                             "<meta charset=\"",
                                             "utf-16",
                                             "\" >"};
    const char* types[] = {"text/html", "application/xml", "application/json", "text/plain", ""};
    // The seed is fixed and carries on from round to round, so a failing round number names the
    // same body on the next run, provided the pieces and their order stay as they are.
    uint32_t seed = 2024;
    for (int round = 0; round < 300; ++round) {
        std::string body;
        // Bodies grow from 1 piece in round 0 to 898 in round 299, so small inputs fail first and
        // are the easier ones to study.
        const int count = 1 + round * 3;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Drops the low eight bits, which repeat with a short period in this kind of generator
            // and would make the choice of pieces less varied.
            body += pieces[(seed >> 8) % pieces.size()];
        }
        // One body goes through all the formats, including the guess made without a type, so text
        // meant for one parser also reaches the others.
        for (const char* type : types) {
            const ExtractedText result = extractText(body, type);
            // Either there is text or there is a reason why not.
            EXPECT_NE(result.text.empty(), result.problem.empty()) << "round " << round << " type " << type;
        }
    }
}

namespace {

// Counts the libxml2 errors that reach the handler of this test. Zero after an extraction means
// the extractor kept its parse errors to itself.
int g_reportedErrors = 0;
void countError(void*, xmlErrorPtr)
{
    ++g_reportedErrors;
}

} // namespace

TEST(TextExtractLibxml, ErrorsStaySilentAndHandlersAreRestored)
{
    // Plays the part of a caller who had installed a handler before using the extractor.
    xmlSetStructuredErrorFunc(nullptr, countError);
    g_reportedErrors = 0;
    // libxml2 prints errors to stderr unless told otherwise, so the output is captured to see that
    // nothing gets through there either.
    testing::internal::CaptureStderr();
    // One broken body for the HTML parser and one for the XML parser, since both have to be kept
    // quiet.
    extractText("<p>broken <b><i></b></i></span><div", "text/html");
    extractText("<r><a></b>&undefined; & </r", "application/xml");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g_reportedErrors, 0);

    // The caller's own handler is back in place afterwards.
    xmlDocPtr doc = xmlReadMemory("<r><a></r>", 10, nullptr, nullptr, XML_PARSE_RECOVER);
    xmlFreeDoc(doc);
    // The mismatched tags just parsed must have raised the count; had the extractor left its own
    // handler or none in place, it would still be 0.
    EXPECT_GT(g_reportedErrors, 0);
    // Removes the handler, which would otherwise go on counting errors in the tests that follow.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST(TextExtractLibxml, WorksFromSeveralThreadsAtOnce)
{
    // Without its thread support libxml2 keeps one parser state for the whole process: the threads
    // below would then corrupt it only now and then, so the build is checked first.
    ASSERT_TRUE(xmlHasFeature(XML_WITH_THREAD)) << "libxml2 was built without thread support";

    // HTML, a sound feed, a damaged feed and JSON, so that different parsers and their error
    // handling run side by side.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"<p>One <b>two</b></p><div>three</span></div>" + repeat("<li>item &eacute;", 200), "text/html"},
        {kRss, "application/rss+xml"},
        {"<rss><title>Bad &nbsp; feed<item></rss>", "text/xml"},
        {"{\"a\":\"<p>json</p>\"}", "application/json"},
    };
    // Worked out on one thread before the others start, as the standard their results are measured
    // against.
    std::vector<std::string> expected;
    for (const auto& [body, type] : inputs)
        expected.push_back(textOf(body, type));

    // Every thread writes to its own element only, so no lock is needed. Nothing is checked inside
    // the threads; they record what they saw, and the test reports it at the end.
    std::vector<int> mismatches(4, 0);
    std::vector<std::string> firstMismatch(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Shifts the starting point per thread: in round 0 threads 0 to 3 take inputs 0 to
                // 3, in round 1 they take 1, 2, 3 and 0. Different inputs thus tend to be parsed
                // at the same moment.
                const size_t which = size_t(t + round) % inputs.size();
                const std::string text = textOf(inputs[which].first, inputs[which].second);
                // The count goes up for each mismatch, but the message is written just for the
                // first, when the old count was 0.
                if (text != expected[which] && mismatches[t]++ == 0)
                    firstMismatch[t] = "round " + std::to_string(round) + ", input " + std::to_string(which) +
                                       ": got \"" + text + "\", expected \"" + expected[which] + "\"";
            }
        });
    }
    // The results may be read only after the joins, which also make the writes of the threads
    // visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", first at " << firstMismatch[t];
    // Matching results would prove nothing if they were all empty, so this makes sure that the
    // first input really gave its text.
    EXPECT_NE(expected[0].find("three"), std::string::npos);
}
