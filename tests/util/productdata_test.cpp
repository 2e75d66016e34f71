// ProductData and PrinterHandle: the printer name from a handle, and the
// null and invalid handles.
#include <v2util/productdata.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A live PrinterHandle supplies the printer name even when a different name is passed beside it;
// without one, the passed name is used. FromHandle() leads back to the very object that issued the
// handle.
TEST(ProductDataTest, PrinterNameComesFromALiveHandle) {
  const PrinterHandle printer(u"Laser_100");
  EXPECT_EQ(ProductData(printer.GetHandle(), u"", 4, u"").GetPrinterName().Str(), u"Laser_100");
  EXPECT_EQ(ProductData(printer.GetHandle(), u"Other", 4, u"").GetPrinterName().Str(), u"Laser_100");
  EXPECT_EQ(PrinterHandle::FromHandle(printer.GetHandle()), &printer);
}

TEST(ProductDataTest, NullInvalidAndForeignHandlesGiveTheNamedPrinter) {
  // Readable memory that no PrinterHandle owns: being non-null and readable must not be enough to
  // pass as a printer.
  const uint64_t notAHandle[4] = {1, 2, 3, 4};
  for (const void *handle :
       {static_cast<const void *>(nullptr), InvalidPrinterHandle(), static_cast<const void *>(notAHandle)}) {
    EXPECT_EQ(PrinterHandle::FromHandle(handle), nullptr);
    EXPECT_EQ(ProductData(handle, u"Named", 4, u"").GetPrinterName().Str(), u"Named");
    EXPECT_TRUE(ProductData(handle, u"", 4, u"").GetPrinterName().IsEmpty());
  }
}

// Model type and model name do not depend on the handle, so a null one leaves both intact.
TEST(ProductDataTest, KeepsModelTypeAndName) {
  const ProductData data(nullptr, u"", 4, u"Laser 100");
  EXPECT_EQ(data.GetModelType(), 4);
  EXPECT_EQ(data.GetModelName().Str(), u"Laser 100");
}

}  // namespace
