// Regenerates url_cases.json: each input parsed by Node's built-in URL (a WHATWG URL Standard parser).
// Run: node tests/core/net/url_cases.mjs   (from the repository root)
import { writeFileSync } from "node:fs";

const absolute = [
  // schemes, default ports, case
  "http://example.com", "HTTP://EXAMPLE.COM/", "https://example.com:443/", "https://example.com:8443/x",
  "http://example.com:80/", "http://example.com:0080/", "http://example.com:/", "ws://h:80/", "wss://h:443/",
  "ftp://h:21/", "ftp://h:2121/", "https://h:65535/", "https://h:65536/", "https://h:99999999999/",
  "https://h:12a/", "https://h:-1/", "http://h: 80/", "hTtPs://ExAmPlE.CoM:8443/Path?Q#F",
  "git+ssh://h/x", "a1+-.://x", "1http://x", "http:example.com/", "https:/example.com", "https:\\\\h\\p",
  "http:///example.com/", "http:////example.com/", "http://\\example.com/", "https://", "http://",
  "http:", "mailto:someone@example.com", "javascript:alert(1)", "data:text/plain,hello world",
  "about:blank", "urn:isbn:0451450523", "tel:+1 555", "sc: a b ", "sc:a b?c d#e f",
  // userinfo
  "https://user@h/", "https://user:pass@h/", "https://user:@h/", "https://:pass@h/", "https://@h/",
  "https://a@b@h/", "https://a:b:c@h/", "https://us er:p@ss@h/", "https://user%40x:p%3A@h/",
  "https://ü:ö@h/", "https://a\"b`c{d}e|f^g@h/", "https://a;b=c[d]e@h/", "http://@/", "http://user@/",
  "http://:@h/", "http://a:b@h:8080/p",
  // IPv4 forms
  "http://127.0.0.1/", "http://127.1/", "http://127.0.1/", "http://2130706433/", "http://0x7f000001/",
  "http://0x7F.0.0.1/", "http://0177.0.0.1/", "http://0177.0.0.01/", "http://00/", "http://0x/",
  "http://0x.0x.0x.0x/", "http://1.2.3.4./", "http://1.2.3.4../", "http://1.2.3.4.5/", "http://256.0.0.1/",
  "http://1.2.3.256/", "http://1.2.65536/", "http://1.16777215/", "http://1.16777216/", "http://4294967295/",
  "http://4294967296/", "http://0xffffffff/", "http://0x100000000/", "http://08/", "http://09.1/",
  "http://0x1g/", "http://1.2.3.09/", "http://1.2.3.4x/", "http://x.1.2.3/", "http://1.2.3.x/",
  "http://999999999999999999999/", "http://0x7f.1:8080/", "http://%31%32%37.0.0.1/", "http://１２７.0.0.1/",
  "http://0..0x300/", "http://.1/", "http://1../", "http://foo.0x4/", "http://foo.09/", "http://foo.1a/",
  "ldap://127.1/", "ssh://0x7f.1/",
  // IPv6
  "http://[::1]/", "http://[::1]:8080/", "http://[0:0:0:0:0:0:0:1]/", "http://[::]/", "http://[1::]/",
  "http://[1:0:0:2::3:0]/", "http://[1:0::0:2:0:0:3]/", "http://[2001:DB8::1]/", "http://[2001:db8:0:0:1:0:0:1]/",
  "http://[0:0:1:0:0:0:0:0]/", "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[1:2:3:4:5:6:7]/",
  "http://[::ffff:192.168.0.1]/", "http://[::127.0.0.1]/", "http://[::1.2.3]/", "http://[::1.2.3.4.5]/",
  "http://[::1.2.3.256]/", "http://[::01.2.3.4]/", "http://[1:::2]/", "http://[:1]/", "http://[1:]/",
  "http://[::1", "http://[::1]x/", "http://[00001::]/", "http://[0001::]/", "http://[g::]/", "http://[]/",
  "http://[::%31]/", "http://[::1%25eth0]/", "ldap://[::1]:389/", "ssh://[::1]/", "http://[1:2:3:4:5:6:1.2.3.4]/",
  "http://[1:2:3:4:5:6:7:1.2.3.4]/", "http://[::1:2:3:4:5:6:7]/",
  // domains, percent-decoding, forbidden characters
  "http://exa%41mple.com/", "http://ex%2eample.com/", "http://a%2Fb/", "http://a%25b/", "http://a b/",
  "http://a<b/", "http://a>b/", "http://a^b/", "http://a|b/", "http://a%00b/", "http://a%7Fb/", "http://a%C3%BCb/",
  "http://a%FFb/", "http://a_b.com/", "http://a*b.com/", "http://a~b.com/", "http://a'b.com/", "http://a!b.com/",
  "http://a$b&c.com/", "http://a,b.com/", "http://a+b.com/", "http://a=b.com/", "http://a;b.com/",
  "http://a\"b.com/", "http://a{b}.com/", "http://a`b.com/", "http://EXAMPLE.com./", "http://example..com/",
  "http://.example.com/", "http://-x-.com/", "http://ab--c.com/", "http://" + "a".repeat(70) + ".com/",
  "http://localhost/", "http://LOCALHOST:8080/",
  // IDNA
  "http://bücher.de/", "http://BÜCHER.DE/", "http://xn--bcher-kva.de/", "http://XN--BCHER-KVA.DE/",
  "http://faß.de/", "http://xn--zca.de/", "http://straße.de/", "http://www.ﬀ.com/", "http://ｅｘａｍｐｌｅ.com/",
  "http://例え.テスト/", "http://例え。テスト/", "http://пример.рф/", "http://ПРИМЕР.РФ/", "http://münchen.de:8080/x",
  "http://xn--/", "http://xn--a.com/", "http://xn--a-ecp.ru/", "http://ü..com./", "http://ü.com./",
  "http://δοκιμή.gr/", "http://日本語.jp/", "http://a.b.ü.c/", "http://%C3%BC.de/", "http://%C3%9C.de/",
  "http://ä%2Eb/", "http://mañana.com/", "https://ıx.com/", "http://xn--mnchen-3ya.de/",
  "http://\u00ad.com/", "http://☃.net/", "http://xn--n3h.net/", "http://üb--x.com/", "http://-ü.com/", "http://ü-.com/", "http://a.ǘ.b/", "http://́ü.com/", "http://ا1.com/", "http://⒈.com/", "http://x‍b.com/", "http://ü.xn--a.com/", "http://a\u00adb.com/", "http://a\u200bb.com/", "http://\ufffd.com/",
  // paths
  "http://h/a/b/c", "http://h/a/./b", "http://h/a/../b", "http://h/a/b/..", "http://h/a/b/.", "http://h/..",
  "http://h/../../x", "http://h/a/%2e/b", "http://h/a/%2E%2e/b", "http://h/a/.%2E/b", "http://h/a\\b\\c",
  "http://h/a b", "http://h/a\"b<c>d`e{f}g", "http://h/a?b", "http://h/ü", "http://h/%zz%41", "http://h/a#b",
  "http://h/a|b^c[d]e", "http://h/a;b=c@d:e", "http://h//x", "http://h/a//b", "http://h/a/..//b",
  "ldap://h/a/../b", "ldap://h/a\\b", "ldap://h/a b", "sc:/a/../b", "sc:/.//x", "sc:/..//x", "sc:/a/..//x",
  "sc://h/./x", "sc://h", "sc://h/", "sc:///x", "sc://", "sc://:1/", "sc://h:1", "sc://h:65536/",
  "  http://h/ trimmed  ", "\u0000http://h/\u001f", "http://h/\tp\na\rt\th", "ht\ttp://h/",
  // query and fragment
  "http://h/?a=b&c=d", "http://h/?a b", "http://h/?'q'", "ldap://h/?'q'", "http://h/?\"<>", "http://h/?ü",
  "http://h/??#", "http://h/#f g", "http://h/#\"<>`", "http://h/#ü", "http://h/#a#b", "http://h?q",
  "http://h#f", "http://h/?q#", "sc:x?a b#c d", "http://h/?%zz", "http://h/?#",
  // non-special schemes
  "ldap://ldap.example.com:389/dc=example,dc=com", "ldap://LDAP.Example.COM/", "ldaps://h:636/",
  "ssh://user@host:2222", "ssh://jump.example.com", "ssh://Host.Example", "ssh://ü.example/",
  "ssh://h%20x/", "ssh://h x/", "ssh://h<x/", "ssh://h%/", "ssh://h:port/", "ssh://[::1", "redis://:pw@h:6379/0",
  "postgres://u:p@db.local:5432/name?sslmode=require", "foo://bar\u00a0baz/",
  // file
  "file:///etc/hosts", "file://localhost/etc", "file://LOCALHOST/x", "file://host/share/x", "file:/x",
  "file:x", "file:///C:/x", "file:///C|/x", "file://C:/x", "file:C:/x", "file:///C:/../x", "file:///C:/..",
  "file://h:80/x", "file://ü/x", "file://1.2.3/x", "file://[::1]/x", "file:\\\\h\\x", "FILE:///X",
  // not URLs
  "", " ", "not a url", "//example.com", "/path", "?q", "#f", "127.0.0.1:8443", "localhost:8443",
  "example.com", "https//example.com", ":", "http:/", "https://exa mple.com/",
];

const relative = [
  ["//other.com/x", "http://example.com/a/b?q#f"], ["/x", "http://example.com/a/b?q#f"],
  ["x", "http://example.com/a/b?q#f"], ["../x", "http://example.com/a/b/c"], ["?y", "http://example.com/a/b?q#f"],
  ["#g", "http://example.com/a/b?q#f"], ["", "http://example.com/a/b?q#f"], ["http:x", "http://example.com/a/b"],
  ["https:x", "http://example.com/a/b"], ["\\x", "http://example.com/a/b"], ["..", "http://example.com/a/b/"],
  [".", "http://example.com/a/b"], ["x", "file:///C:/a/b"], ["/x", "file:///C:/a/b"], ["//h/x", "file:///a"],
  ["C|/x", "file:///a/b"], ["#x", "mailto:a@b"], ["x", "mailto:a@b"], ["x", "sc://h/a/b"], ["/x", "sc://h/a"],
];

const row = (input, base) => {
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    return { input, base: base ?? null, href: u.href, hostname: u.hostname, port: u.port };
  } catch {
    return { input, base: base ?? null, failure: true };
  }
};

const rows = [...absolute.map((i) => row(i)), ...relative.map(([i, b]) => row(i, b))];
const out = new URL("./url_cases.json", import.meta.url);
writeFileSync(out, "[\n" + rows.map((r) => JSON.stringify(r)).join(",\n") + "\n]\n");
console.log(`${rows.length} cases written`);
