/*
 * Pins the built-in template catalog from two sides: the full load is checked for order, ids,
 * field counts and totals, while small hand-written documents show what the reader accepts and
 * refuses. Both entry points take the timestamp as plain text, so the tests need no clock. Each
 * returns either the list of templates or an error, and the tests confirm which before they look
 * inside.
 */
#include "store/template_catalog.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorvane {
namespace {

TEST(TemplateCatalog, EighteenBuiltinTemplatesInCatalogOrderWithSeventyFourFields) {
    auto templates = load_builtin_templates("2026-03-05T07:08:09+00:00");
    ASSERT_TRUE(templates) << templates.error().text();
    ASSERT_EQ(templates->size(), 18u);
    const std::vector<std::string> slugs = {"ssh",    "web",  "k8s",        "domain",  "database", "vpn",
                                            "simple", "rdp",  "s3",         "kafka",   "rabbitmq", "api",
                                            "git",    "cicd", "monitoring", "secrets", "registry", "ldap"};
    // Runs parallel to slugs: entry i is the number of schema fields of template i, and the
    // entries add up to the 74 checked below. A new template needs an entry in both lists, at the
    // same position.
    const std::vector<std::size_t> field_counts = {5, 2, 6, 4, 6, 4, 2, 3, 4, 3, 4, 5, 4, 4, 4, 5, 4, 5};
    std::map<std::string, int> types;
    int fields = 0, required = 0, defaults = 0;
    for (std::size_t i = 0; i < templates->size(); ++i) {
        const Template& t = (*templates)[i];
        // Ids follow the catalog position from 1, so a template inserted in the middle shifts the
        // id of each one after it.
        EXPECT_EQ(t.id, std::int64_t(i + 1));
        EXPECT_EQ(t.slug, slugs[i]);
        EXPECT_EQ(t.kind, TemplateKind::builtin);
        EXPECT_EQ(t.created_at, "2026-03-05T07:08:09+00:00");
        EXPECT_EQ(t.updated_at, t.created_at);
        ASSERT_TRUE(t.schema_json.is_array());
        EXPECT_EQ(t.schema_json.size(), field_counts[i]) << t.slug;
        // The whole object is compared, so an extra key in the closing notes field fails too.
        // These fields make up 18 of the 46 text fields counted below.
        EXPECT_EQ(t.schema_json.back(), json::JsonValue::parse(R"({"name":"notes","type":"text","required":false})"));
        for (const auto& field : t.schema_json) {
            ++fields;
            ++types[field.at("type").get<std::string>()];
            required += field.at("required").get<bool>() ? 1 : 0;
            defaults += field.contains("default") ? 1 : 0;
        }
    }
    EXPECT_EQ(fields, 74);
    // Comparing the whole map also catches a type that is not listed here; the counts add up to 74
    // again.
    EXPECT_EQ(types,
              (std::map<std::string, int>{
                  {"text", 46}, {"url", 12}, {"host", 7}, {"port", 5}, {"file", 2}, {"secret", 1}, {"date", 1}}));
    EXPECT_EQ(required, 23);
    EXPECT_EQ(defaults, 4);

    const Template& ssh = templates->front();
    EXPECT_EQ(ssh.name, "SSH");
    // The default is the string "22", not a number.
    EXPECT_EQ(ssh.schema_json[1],
              json::JsonValue::parse(R"({"name":"port","type":"port","required":false,"default":"22"})"));
    EXPECT_EQ(ssh.instructions_md,
              "Подключение: `ssh <логин>@{host} -p {port}`. При наличии jump-host: "
              "`ssh -J {jump_host} <логин>@{host} -p {port}`. Учётные записи хранятся в записях ресурса.");
    const Template& ldap = templates->back();
    EXPECT_EQ(ldap.name, "LDAP / Active Directory");
    EXPECT_EQ(ldap.instructions_md,
              "Каталог: {url}. Base DN: {base_dn}, домен: {domain}, Bind DN: {bind_dn}. "
              "Пароль bind-учётной записи храните в записях ресурса.");
    EXPECT_EQ((*templates)[8].name, "S3 (хранилище)");
}

TEST(TemplateCatalog, ADocumentThatCannotBeReadStopsTheWholeCatalog) {
    // The document names another kind and carries an unknown key x. Neither stops the reading, and
    // the kind still comes back as builtin.
    const std::string_view good = R"({"slug":"a","name":"A","kind":"custom","schema":[],"instructions_md":"","x":1})";
    auto read = read_template_documents(std::vector<std::string_view>{good}, "t");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->front().kind, TemplateKind::builtin);

    // The three cases are a missing key, text after a complete object, and a slug of the wrong
    // type. Each follows the good document, so a readable neighbour does not rescue the list.
    for (std::string_view broken :
         {R"({"slug":"a","name":"A","schema":[]})", R"({"slug":"a","name":"A","schema":[],"instructions_md":""} x)",
          R"({"slug":1,"name":"A","schema":[],"instructions_md":""})"}) {
        auto failed = read_template_documents(std::vector<std::string_view>{good, broken}, "t");
        ASSERT_FALSE(failed) << broken;
        EXPECT_TRUE(failed.error().text().starts_with("Invalid builtin template catalog: ")) << failed.error().text();
    }
    // Column 35 is the closing brace, the point where the object ends without the field.
    auto missing =
        read_template_documents(std::vector<std::string_view>{R"({"slug":"a","name":"A","schema":[]})"}, "t");
    EXPECT_EQ(missing.error().text(),
              "Invalid builtin template catalog: missing field `instructions_md` at line 1 column 35");
}

}  // namespace
}  // namespace quorvane
