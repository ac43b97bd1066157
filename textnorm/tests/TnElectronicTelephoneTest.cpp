#include "TnCases.hpp"

#include "tn/en/Electronic.hpp"
#include "tn/en/Telephone.hpp"

using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnElectronic, EmailAddresses) {
    expectTable(electronic::parse, {
        {"john.smith@example.com", "john dot smith at example dot com"},
        {"john.smith@example.de", "john dot smith at example dot DE"},
        {"john.smith@example.xyz", "john dot smith at example dot XYZ"},
        {"john.smith@example.io", "john dot smith at example dot io"},
        {"j_doe+news2@example.com", "j underscore doe plus news two at example dot com"},
        {"info@nvidia.com", "info at NVIDIA dot com"},
        // the local part is read as part of an address too
        {"nvidia@example.com", "NVIDIA at example dot com"},
        {"@example.com", nullptr}, {"john@", nullptr}, {"a@b@example.com", nullptr},
        // one character after the "@" is a domain of its own
        {"info@x", "info at X"},
        // symbols of a label have words; other characters are dropped
        {"a&b~c-d@example.com", "a ampersand b tilde c dash d at example dot com"}, {"a%b@example.com", "a b at example dot com"},
        {"john.smith@example.com.de", "john dot smith at example dot com dot DE"}, {"info@example.us", "info at example dot US"},
    });
}

TEST(TnElectronic, WebAddressesAndDomains) {
    expectTable(electronic::parse, {
        {"https://example.com/docs", "HTTPS colon slash slash example dot com slash docs"},
        {"file:///tmp/a.txt", "file colon slash slash slash tmp slash a dot txt"},
        {"www.example.com/index.html", "WWW dot example dot com slash index dot HTML"},
        {"www.example.com/index.htm?x=1", "WWW dot example dot com slash index dot htm x one"},
        {"www.nvidia.com/earlyaccessprogram", "WWW dot NVIDIA dot com slash early access program"},
        {"www.example.com/nvidiadgx", "WWW dot example dot com slash NVIDIA DGX"},
        {"www.example.com/developer", "WWW dot example dot com slash developer"},
        {"www.example.com/prod", "WWW dot example dot com slash prod"},
        {"www.example.xyz", "WWW dot example dot xyz"},
        {"developer.nvidia.com", "developer dot nvidia dot com"},
        {"example.co.uk", "example dot co dot UK"}, {"uk.example.com", "uk dot example dot com"},
        {"www.example.com/uk", "WWW dot example dot com slash UK"}, {"-example.com", nullptr},
        // after a scheme the text is an address: brands and country codes are spelled, run-together words split
        {"https://nvidia.com/earlyaccessprogram", "HTTPS colon slash slash NVIDIA dot com slash early access program"},
        {"http://example.de", "HTTP colon slash slash example dot DE"},
        // run-together words are split only inside an address, and never in a host's last label
        {"earlyaccess.example.com", "earlyaccess dot example dot com"},
        {"info@example.nvidiadgx", "info at example dot NVIDIADGX"},
        // the letters of a last label that also holds digits are read as inside the host
        {"info@example.xyz1", "info at example dot xyz one"}, {"info@example.uk2", "info at example dot UK two"}, {"example.xyz", "example dot xyz"},
        {"photo.jpg", "photo dot jpeg"}, {"node.js", "node dot js"}, {"index.html", "index dot html"},
        {"example.com/", "example dot com slash "},
        // a path of one word, and a path ending in a file name
        {"example.com/docs", "example dot com slash docs"}, {"example.com/docs/index.html", "example dot com slash docs slash index dot HTML"},
        {"3.14", nullptr}, {"1.2.3", nullptr}, {"e.g", nullptr},
        {"192.168.0.1", "one nine two dot one six eight dot zero dot one"},
        {"999.1.1.1", "nine nine nine dot one dot one dot one"},
        {"example .com", nullptr}, {"example.com.", nullptr},
        // the last label of a bare domain has two to four letters, and another label a letter
        {"example.c", nullptr}, {"example.info", "example dot info"}, {"example.abcde", nullptr}, {"123.com", nullptr},
        {"a1.com", "a one dot com"}, {"example..com", nullptr}, {"1.2.3.4.5", nullptr}, {"1.2.3.1234", nullptr},
        {"ftp:example.com", "FTP colon example dot com"}, {"http://a.com", "HTTP colon slash slash a dot com"},
        {"http:", nullptr}, {"WWW.example.com", "WWW dot example dot com"}, {"www.a.com/x.json", "WWW dot a dot com slash x dot JSON"},
        {"www.a.com/x.JSON", "WWW dot a dot com slash x dot JSON"}, {"www.a.com/json", "WWW dot a dot com slash json"},
    });
}

TEST(TnElectronic, SlashWords) {
    expectTable(electronic::parse, {
        {"yes/no", "yes slash no"}, {"end/or", "end slash or"}, {"Yes / No", "yes slash no"}, {"a/b/c", "a slash b slash c"},
        {"and/or", nullptr}, {"AND/OR", nullptr}, {"yes/", nullptr},
    });
}

TEST(TnTelephone, WorkedExamples) {
    expectTable(telephone::parse, {
        {"1-800-FLOWERS", "one, eight hundred, FLOWERS"}, {"1-800-flowers", nullptr},
        {"555-123-4567", "five five five, one two three, four five six seven"},
        {"+1 (555) 123-4567", "plus one, five five five, one two three, four five six seven"},
        {"555 1234", "five five five, one two three four"}, {"5551234", nullptr}, {"555-123", nullptr},
        {"555.123.4567", "five five five, one two three, four five six seven"},
        {"", nullptr},
        // the lettered form needs three parts or more
        {"800-FLOWERS", nullptr}, {"1-800-FLOWERS-2", "one, eight hundred, FLOWERS two"},
        {"1-800-555", "one, eight zero zero, five five five"}, {"1-800-99999999999999999999-AB", nullptr},
        {"555-1234", "five five five, one two three four"}, {"55-1234", nullptr},
        // brackets pair up, and the number ends in a digit
        {"(555) 123-4567", "five five five, one two three, four five six seven"}, {"(555 123-4567", nullptr},
        {"555) 123-4567", nullptr}, {"((555)) 123-4567", nullptr}, {"555-123-4567.", nullptr}, {"555-123-4567x", nullptr},
        {"+ 1 555 123 4567", "plus one, five five five, one two three, four five six seven"},
        {"+44 20 7946 0958", "plus four four, two zero, seven nine four six, zero nine five eight"},
    });
}
