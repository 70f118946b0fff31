// The core library is the sum of the folder libraries; this unit only gives it a body.
namespace ratemark {
int coreLinked() { return 1; }
}  // namespace ratemark
