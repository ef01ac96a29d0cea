// XmlDocument and XmlElement over tinyxml2, with real files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/AutoreleasePool.h"
#include "engine/files/FileUtils.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"
#include "src/text/XmlDocument.h"
#include "tests/unit/pack/PackTestUtil.h"

using text::XmlDocument;
using text::XmlElement;

namespace {

class Xml : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(RPGCORE_BINARY_DIR) / "test_text_xml" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  std::string write(const char* name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
  engine::AutoreleasePool pool_;  // looked-up elements live until the test ends
};

const char* kConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<config version=\"3\">\n"
    "  <item id=\"1\">  first &amp; best </item>\n"
    "  <other/>\n"
    "  <item id=\"2\"><b>bold</b></item>\n"
    "</config>\n";

}  // namespace

TEST_F(Xml, WalksElementsAttributesAndText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.loadFile(write("config.xml", kConfig)));
  XmlElement* root = doc.firstChildElement("config");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->attribute("version"), "3");
  EXPECT_EQ(root->attribute("missing"), nullptr);
  XmlElement* first = root->firstChildElement("item");
  ASSERT_TRUE(first);
  EXPECT_STREQ(first->getText(), "  first & best ");  // whitespace kept, entity expanded
  XmlElement* second = first->nextSiblingElement("item");
  ASSERT_TRUE(second);
  EXPECT_STREQ(second->attribute("id"), "2");
  EXPECT_EQ(second->getText(), nullptr);  // first child is an element
  EXPECT_EQ(second->nextSiblingElement("item"), nullptr);
  EXPECT_EQ(root->firstChildElement("nothing"), nullptr);
  EXPECT_EQ(doc.firstChildElement("item"), nullptr);  // only top-level elements
  EXPECT_EQ(root->firstChildElement("other")->getText(), nullptr);
}

// A missing, empty or malformed file is a failed load (0 to scripts), and the
// document is left empty.
TEST_F(Xml, FailedLoads) {
  struct Case {
    const char* name;
    std::string bytes;  // empty name below: no file at all
    tinyxml2::XMLError error;
  } cases[] = {
      {"empty.xml", "", tinyxml2::XML_ERROR_EMPTY_DOCUMENT},
      {"mismatched.xml", "<a><b></a>", tinyxml2::XML_ERROR_MISMATCHED_ELEMENT},
      {"unclosed.xml", "<a attr=\"1>", tinyxml2::XML_ERROR_PARSING_ATTRIBUTE},
      {"junk.xml", std::string("\0\xFF\xFE<", 4), tinyxml2::XML_ERROR_EMPTY_DOCUMENT},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    EXPECT_FALSE(doc.loadFile(write(c.name, c.bytes))) << c.name;
    EXPECT_EQ(doc.error(), c.error) << c.name;
    EXPECT_EQ(doc.firstChildElement("a"), nullptr) << c.name;
  }
  XmlDocument doc;
  EXPECT_FALSE(doc.loadFile((dir_ / "does-not-exist.xml").string()));
  EXPECT_EQ(doc.error(), tinyxml2::XML_ERROR_EMPTY_DOCUMENT);
  EXPECT_EQ(doc.firstChildElement("config"), nullptr);
}

// Elements notice a reload or the end of their document instead of reading
// freed memory.
TEST_F(Xml, ElementsOutlivingTheirDocument) {
  const std::string path = write("config.xml", kConfig);
  XmlElement* item = nullptr;
  {
    XmlDocument doc;
    ASSERT_TRUE(doc.loadFile(path));
    item = doc.firstChildElement("config")->firstChildElement("item");
    ASSERT_TRUE(item);
    ASSERT_TRUE(doc.loadFile(path));  // reload: the old tree is gone
    EXPECT_EQ(item->getElement(), nullptr);
    EXPECT_EQ(item->attribute("id"), nullptr);
    item = doc.firstChildElement("config")->firstChildElement("item");
    EXPECT_STREQ(item->attribute("id"), "1");
  }
  EXPECT_EQ(item->getElement(), nullptr);
  EXPECT_EQ(item->getText(), nullptr);
  EXPECT_EQ(item->nextSiblingElement("item"), nullptr);
}

// Relative names go through the engine's file lookup, as game files do.
TEST_F(Xml, RelativeNamesUseTheGameFileLookup) {
  write("config.xml", kConfig);
  auto* files = engine::FileUtils::getInstance();
  files->setAppWorkPath(dir_.string());
  XmlDocument doc;
  EXPECT_TRUE(doc.loadFile("config.xml"));
  EXPECT_FALSE(doc.loadFile("missing.xml"));
  engine::FileUtils::destroyInstance();
}

// Game XML files inside a pack load like any other game file.
TEST_F(Xml, LoadsFromAPack) {
  pack::setHost(pack::PackHost{});
  engine::FileUtils::destroyInstance();
  packtest::writeFile((dir_ / "res.pkg").string(),
                      packtest::buildPackByPath({{"ui/layout.xml", "<layout name=\"main\"/>"}}));
  packtest::writeFile((dir_ / "list.txt").string(), std::string("res.pkg\r\n"));
  engine::FileUtils::getInstance()->setAppWorkPath(dir_.string());
  ASSERT_EQ(PF_LoadPkgFiles((dir_ / "list.txt").c_str()), 1);
  XmlDocument doc;
  EXPECT_TRUE(doc.loadFile("ui/layout.xml"));
  XmlElement* layout = doc.firstChildElement("layout");
  ASSERT_NE(layout, nullptr);
  EXPECT_STREQ(layout->attribute("name"), "main");
  PF_ClearPkgFiles();
  engine::FileUtils::destroyInstance();
}

TEST_F(Xml, ElementWrappingNothing) {
  XmlElement& empty = *XmlElement::create();
  EXPECT_EQ(empty.getElement(), nullptr);
  EXPECT_EQ(empty.firstChildElement("a"), nullptr);
  EXPECT_EQ(empty.attribute("a"), nullptr);
  EXPECT_EQ(empty.getText(), nullptr);

  XmlDocument doc;
  ASSERT_TRUE(doc.loadFile(write("config.xml", kConfig)));
  empty.setElement(doc.document().FirstChildElement("config"));
  EXPECT_STREQ(empty.attribute("version"), "3");
  EXPECT_EQ(empty.getReferenceCount(), 1u);  // the pool's, given back at the end
}
