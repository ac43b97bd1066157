#include "app/UI/SymbolArt.hpp"

#include <map>
#include <string>

namespace wendlow {

namespace {

#define SVG(body) \
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>" body "</svg>"
#define STROKE "fill='none' stroke='#000' stroke-linecap='round' stroke-linejoin='round'"

const std::map<std::string, std::string, std::less<>>& art() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"doc.on.doc", SVG("<rect x='8.5' y='8' width='11.5' height='13' rx='2.2' " STROKE " stroke-width='2'/>"
                           "<path d='M5 15.5V5.2C5 4 6 3 7.2 3H15' " STROKE " stroke-width='2'/>")},
        {"checkmark", SVG("<path d='M4.5 12.5l4.8 4.8L19.5 7' " STROKE " stroke-width='2.8'/>")},
        {"xmark", SVG("<path d='M6.5 6.5l11 11M17.5 6.5l-11 11' " STROKE " stroke-width='2.8'/>")},
        {"gearshape.fill",
         SVG("<circle cx='12' cy='12' r='5.2' " STROKE " stroke-width='3.6'/>"
             "<g fill='#000'><rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1'/>"
             "<rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1' transform='rotate(45 12 12)'/>"
             "<rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1' transform='rotate(90 12 12)'/>"
             "<rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1' transform='rotate(135 12 12)'/>"
             "<rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1' transform='rotate(180 12 12)'/>"
             "<rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1' transform='rotate(225 12 12)'/>"
             "<rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1' transform='rotate(270 12 12)'/>"
             "<rect x='10.3' y='1.8' width='3.4' height='4.4' rx='1' transform='rotate(315 12 12)'/></g>")},
        // The sidebar's pages: summary bars, a dictionary, letters, a gear and a shield.
        {"chart.bar.xaxis", SVG("<path d='M3 20.5h18' " STROKE " stroke-width='2'/>"
                                "<g fill='#000'><rect x='5' y='11' width='3.4' height='7.5' rx='1'/>"
                                "<rect x='10.3' y='5' width='3.4' height='13.5' rx='1'/>"
                                "<rect x='15.6' y='8.5' width='3.4' height='10' rx='1'/></g>")},
        {"character.book.closed",
         SVG("<path d='M5 4.8A1.8 1.8 0 0 1 6.8 3H19v15H6.8A1.8 1.8 0 0 0 5 19.8z' " STROKE " stroke-width='2'/>"
             "<path d='M5 19.8A1.8 1.8 0 0 0 6.8 21.5H19V18' " STROKE " stroke-width='2'/>"
             "<path d='M9.3 14l2.7-7 2.7 7M10.3 11.6h3.4' " STROKE " stroke-width='1.8'/>")},
        {"textformat", SVG("<path d='M2.5 19L7.5 5.5L12.5 19M4.3 14.5h6.4' " STROKE " stroke-width='2.2'/>"
                           "<path d='M20.5 12.5v6.5M20.5 14.8a3.1 3.1 0 1 0 0 2' " STROKE " stroke-width='2'/>")},
        {"gearshape",
         SVG("<circle cx='12' cy='12' r='3' " STROKE " stroke-width='2'/>"
             "<path d='M12 2.8l1.6 2.3 2.7-.8.4 2.8 2.7 1-1.2 2.5 1.2 2.5-2.7 1-.4 2.8-2.7-.8L12 21.2l-1.6-2.3-2.7.8"
             "-.4-2.8-2.7-1 1.2-2.5-1.2-2.5 2.7-1 .4-2.8 2.7.8z' " STROKE " stroke-width='1.9'/>")},
        {"lock.shield", SVG("<path d='M12 2.5l7.5 3v6c0 4.6-3.2 8.4-7.5 10-4.3-1.6-7.5-5.4-7.5-10v-6z' " STROKE
                            " stroke-width='2'/>"
                            "<path d='M9.6 11.2V9.8a2.4 2.4 0 0 1 4.8 0v1.4' " STROKE " stroke-width='1.7'/>"
                            "<rect x='8.6' y='11' width='6.8' height='5.2' rx='1' fill='#000'/>")},
        {"lock.shield.fill",
         SVG("<path fill='#000' fill-rule='evenodd' d='M12 2.5l7.5 3v6c0 4.6-3.2 8.4-7.5 10-4.3-1.6-7.5-5.4-7.5-10v-6z"
             "M8.6 11v5.2h6.8V11h-.9V9.8a2.5 2.5 0 0 0-5 0V11zM10.6 11V9.8a1.4 1.4 0 0 1 2.8 0V11z'/>")},
        {"waveform", SVG("<path d='M3.5 10.5v3M7.75 7v10M12 3.5v17M16.25 7v10M20.5 10.5v3' " STROKE
                         " stroke-width='2.4'/>")},
        {"waveform.slash", SVG("<path d='M3.5 10.5v3M7.75 8v8M12 5v14M16.25 8v8M20.5 10.5v3' " STROKE
                               " stroke-width='2.2'/><path d='M3 3l18 18' " STROKE " stroke-width='2.2'/>")},
        {"mic.fill", SVG("<rect x='8.5' y='2.5' width='7' height='12' rx='3.5' fill='#000'/>"
                         "<path d='M5.5 11.5a6.5 6.5 0 0 0 13 0M12 18v3.5M8.5 21.5h7' " STROKE
                         " stroke-width='2'/>")},
        {"mic", SVG("<rect x='8.5' y='2.5' width='7' height='12' rx='3.5' " STROKE " stroke-width='2'/>"
                    "<path d='M5.5 11.5a6.5 6.5 0 0 0 13 0M12 18v3.5M8.5 21.5h7' " STROKE " stroke-width='2'/>")},
        {"mic.slash", SVG("<rect x='8.5' y='2.5' width='7' height='12' rx='3.5' " STROKE " stroke-width='2'/>"
                          "<path d='M5.5 11.5a6.5 6.5 0 0 0 13 0M12 18v3.5M8.5 21.5h7' " STROKE
                          " stroke-width='2'/><path d='M3.5 3.5l17 17' " STROKE " stroke-width='2.2'/>")},
        {"exclamationmark.circle", SVG("<circle cx='12' cy='12' r='9' " STROKE " stroke-width='2.2'/>"
                                       "<path d='M12 7v6.2' " STROKE " stroke-width='2.4'/>"
                                       "<circle cx='12' cy='16.8' r='1.5' fill='#000'/>")},
        {"lock.fill", SVG("<path d='M8 11V7.5a4 4 0 0 1 8 0V11' " STROKE " stroke-width='2.4'/>"
                          "<rect x='5' y='10.5' width='14' height='10.5' rx='2.2' fill='#000'/>")},
        {"waveform.circle.fill",
         SVG("<path fill='#000' fill-rule='evenodd' d='M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20z"
             "M6.6 10.6h1.6v2.8H6.6zM9.4 8h1.6v8H9.4zM12.2 6.3h1.6v11.4h-1.6zM15 8.6h1.6v6.8H15zM17.4 10.8h1.2v2.4h-1.2z'/>")},
        {"globe", SVG("<circle cx='12' cy='12' r='9' " STROKE " stroke-width='1.8'/>"
                      "<ellipse cx='12' cy='12' rx='4' ry='9' " STROKE " stroke-width='1.6'/>"
                      "<path d='M3.5 9h17M3.5 15h17M12 3v18' " STROKE " stroke-width='1.6'/>")},
        {"keyboard", SVG("<rect x='2' y='5.5' width='20' height='13' rx='2.5' " STROKE " stroke-width='2'/>"
                         "<g fill='#000'><rect x='5' y='8.5' width='2.2' height='2.2' rx='.5'/>"
                         "<rect x='8.6' y='8.5' width='2.2' height='2.2' rx='.5'/>"
                         "<rect x='12.2' y='8.5' width='2.2' height='2.2' rx='.5'/>"
                         "<rect x='15.8' y='8.5' width='2.2' height='2.2' rx='.5'/>"
                         "<rect x='5' y='12' width='2.2' height='2.2' rx='.5'/>"
                         "<rect x='16.8' y='12' width='2.2' height='2.2' rx='.5'/>"
                         "<rect x='8.2' y='14.6' width='7.6' height='1.8' rx='.6'/></g>")},
        {"cpu", SVG("<rect x='5' y='5' width='14' height='14' rx='2.2' " STROKE " stroke-width='2'/>"
                    "<rect x='9' y='9' width='6' height='6' rx='1' fill='#000'/>"
                    "<path d='M9 2v3M15 2v3M9 19v3M15 19v3M2 9h3M2 15h3M19 9h3M19 15h3' " STROKE
                    " stroke-width='1.8'/>")},
        {"hand.raised.fill",
         SVG("<g fill='#000'><rect x='5.2' y='7' width='2.8' height='9' rx='1.4'/>"
             "<rect x='8.4' y='3' width='2.8' height='11' rx='1.4'/><rect x='11.6' y='2.2' width='2.8' height='11.5' rx='1.4'/>"
             "<rect x='14.8' y='3.6' width='2.8' height='10.5' rx='1.4'/>"
             "<path d='M5.2 13h12.4v2.5c0 3.6-2.6 6.5-6.2 6.5c-2.3 0-3.9-1-5-2.8L3.3 14.7c-.6-1 .9-2.4 2-1.3z'/>"
             "<path d='M17.6 13.5l1.6-2.6c.7-1.1 2.5-.4 2.1.9l-2.2 5z'/></g>")},
        // Controls and facts of the Summary and Privacy pages, in the same line drawing.
        {"app", SVG("<rect x='3.5' y='3.5' width='17' height='17' rx='4.5' " STROKE " stroke-width='2'/>"
                    "<path d='M3.5 8.5h17' " STROKE " stroke-width='2'/>")},
        {"square.and.arrow.up", SVG("<path d='M12 14.5V3M8 7l4-4 4 4' " STROKE " stroke-width='2'/>"
                                    "<path d='M8.5 10.5H6.5A1.5 1.5 0 0 0 5 12v7.5A1.5 1.5 0 0 0 6.5 21h11"
                                    "a1.5 1.5 0 0 0 1.5-1.5V12a1.5 1.5 0 0 0-1.5-1.5h-2' " STROKE " stroke-width='2'/>")},
        {"network", SVG("<circle cx='12' cy='12' r='9' " STROKE " stroke-width='1.9'/>"
                        "<path d='M3 12h18M12 3c2.6 2.6 3.8 5.6 3.8 9s-1.2 6.4-3.8 9M12 3C9.4 5.6 8.2 8.6 8.2 12"
                        "s1.2 6.4 3.8 9' " STROKE " stroke-width='1.7'/>")},
        {"internaldrive", SVG("<rect x='2.5' y='7' width='19' height='10' rx='2.5' " STROKE " stroke-width='2'/>"
                              "<circle cx='17.3' cy='12' r='1.3' fill='#000'/>"
                              "<path d='M6 12h6' " STROKE " stroke-width='1.8'/>")},
        {"magnifyingglass", SVG("<circle cx='10.5' cy='10.5' r='6.5' " STROKE " stroke-width='2.2'/>"
                                "<path d='M15.3 15.3L20.5 20.5' " STROKE " stroke-width='2.6'/>")},
        {"calendar", SVG("<rect x='3.5' y='5' width='17' height='15.5' rx='2.5' " STROKE " stroke-width='2'/>"
                         "<path d='M3.5 9.5h17M8 3v4M16 3v4' " STROKE " stroke-width='2'/>")},
        {"trash", SVG("<path d='M4 6.5h16M9.5 6.5V4.5A1.5 1.5 0 0 1 11 3h2a1.5 1.5 0 0 1 1.5 1.5v2' " STROKE
                      " stroke-width='2'/><path d='M6 6.5l1 13A1.7 1.7 0 0 0 8.7 21h6.6a1.7 1.7 0 0 0 1.7-1.5"
                      "l1-13M10 10.5v6.5M14 10.5v6.5' " STROKE " stroke-width='2'/>")},
        {"play.fill", SVG("<path d='M7 4.5v15a1 1 0 0 0 1.5.9l12-7.5a1 1 0 0 0 0-1.7l-12-7.5A1 1 0 0 0 7 4.5z' "
                          "fill='#000'/>")},
        {"stop.fill", SVG("<rect x='5.5' y='5.5' width='13' height='13' rx='2.2' fill='#000'/>")},
        {"arrow.down.circle", SVG("<circle cx='12' cy='12' r='9' " STROKE " stroke-width='2'/>"
                                  "<path d='M12 7.5v9M8 12.5l4 4 4-4' " STROKE " stroke-width='2'/>")},
        {"minus.circle", SVG("<circle cx='12' cy='12' r='9' " STROKE " stroke-width='2'/>"
                             "<path d='M7.5 12h9' " STROKE " stroke-width='2.2'/>")},
        {"sparkles", SVG("<path d='M10 3.5l1.6 4.9 4.9 1.6-4.9 1.6L10 16.5l-1.6-4.9-4.9-1.6 4.9-1.6z' fill='#000'/>"
                         "<path d='M17.5 13.5l.8 2.2 2.2.8-2.2.8-.8 2.2-.8-2.2-2.2-.8 2.2-.8z' fill='#000'/>")},
        {"text.book.closed",
         SVG("<path d='M5 4.8A1.8 1.8 0 0 1 6.8 3H19v15H6.8A1.8 1.8 0 0 0 5 19.8z' " STROKE " stroke-width='2'/>"
             "<path d='M5 19.8A1.8 1.8 0 0 0 6.8 21.5H19V18M9 8h6M9 11.5h6' " STROKE " stroke-width='2'/>")},
        {"chevron.left.forwardslash.chevron.right",
         SVG("<path d='M7.5 7l-5 5 5 5M16.5 7l5 5-5 5M13.8 4.5l-3.6 15' " STROKE " stroke-width='2.2'/>")},
        {"chevron.right", SVG("<path d='M9 5l7 7-7 7' " STROKE " stroke-width='2.6'/>")},
        {"questionmark.circle", SVG("<circle cx='12' cy='12' r='9' " STROKE " stroke-width='2'/>"
                                    "<path d='M9.3 9.4a2.8 2.8 0 1 1 3.9 2.6c-.8.4-1.2 1-1.2 1.9v.6' " STROKE
                                    " stroke-width='2'/><circle cx='12' cy='17.2' r='1.3' fill='#000'/>")},
    };
    return table;
}

}  // namespace

std::string_view symbolArt(std::string_view name) {
    const auto& t = art();
    auto it = t.find(name);
    return it == t.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace wendlow
