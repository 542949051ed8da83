#include "registration/ImageBufferPool.h"

#include "itkImportImageContainer.h"
#include "itkObjectFactoryBase.h"
#include "itkVector.h"
#include "itkVersion.h"

#include <cstring>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kelvix
{
namespace registration
{
namespace
{
// The kept buffers of one element type, each with its element count.
template<typename TElement>
class BufferPool
{
public:
  static BufferPool &
  Instance()
  {
    static BufferPool pool;
    return pool;
  }

  void
  SetActive(bool active)
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Active = active;
    if (!active)
    {
      ReleaseAll();
    }
  }

  // A kept buffer of exactly `size` elements, or null (the caller allocates).
  TElement *
  Take(std::size_t size)
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto it = m_Free.begin(); it != m_Free.end(); ++it)
    {
      if (it->first == size)
      {
        TElement * buffer = it->second;
        m_Free.erase(it);
        return buffer;
      }
    }
    // Nothing of this size: what is kept belongs to another level.
    ReleaseAll();
    return nullptr;
  }

  // Keeps `buffer` (allocated with new[] of `size` elements); false when no pool is active.
  bool
  Give(TElement * buffer, std::size_t size)
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Active)
    {
      return false;
    }
    m_Free.emplace_back(size, buffer);
    return true;
  }

private:
  void
  ReleaseAll()
  {
    for (auto & kept : m_Free)
    {
      delete[] kept.second;
    }
    m_Free.clear();
  }

  std::mutex                                      m_Mutex;
  bool                                            m_Active{ false };
  std::vector<std::pair<std::size_t, TElement *>> m_Free;
};

// The toolkit's pixel container with its allocation and release routed through the pool.
template<typename TElement>
class PooledImportImageContainer : public itk::ImportImageContainer<itk::SizeValueType, TElement>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(PooledImportImageContainer);
  using Self = PooledImportImageContainer;
  using Superclass = itk::ImportImageContainer<itk::SizeValueType, TElement>;
  using Pointer = itk::SmartPointer<Self>;
  using ElementIdentifier = typename Superclass::ElementIdentifier;
  itkNewMacro(Self);
  itkTypeMacro(PooledImportImageContainer, ImportImageContainer);

  static_assert(std::is_trivially_copyable<TElement>::value, "zero bytes must be a zero element");

protected:
  PooledImportImageContainer() = default;
  // The base's destructor would free the buffer itself: hand it to the pool first.
  ~PooledImportImageContainer() override { this->Release(); }

  TElement *
  AllocateElements(ElementIdentifier size, bool UseDefaultConstructor) const override
  {
    if (TElement * buffer = BufferPool<TElement>::Instance().Take(size))
    {
      if (UseDefaultConstructor)
      {
        std::memset(static_cast<void *>(buffer), 0, size * sizeof(TElement));
      }
      return buffer;
    }
    return Superclass::AllocateElements(size, UseDefaultConstructor);
  }

  void
  DeallocateManagedMemory() override
  {
    this->Release();
  }

private:
  void
  Release()
  {
    TElement * buffer = this->GetImportPointer();
    if (buffer && this->GetContainerManageMemory() && !BufferPool<TElement>::Instance().Give(buffer, this->Capacity()))
    {
      delete[] buffer;
    }
    this->SetImportPointer(nullptr);
    this->SetCapacity(0);
    this->SetSize(0);
  }
};

// Registers the pooled containers in place of the toolkit's for the three element types.
class PoolFactory : public itk::ObjectFactoryBase
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(PoolFactory);
  using Self = PoolFactory;
  using Pointer = itk::SmartPointer<Self>;
  itkFactorylessNewMacro(Self);
  itkTypeMacro(PoolFactory, ObjectFactoryBase);

  const char *
  GetITKSourceVersion() const override
  {
    return ITK_SOURCE_VERSION;
  }
  const char *
  GetDescription() const override
  {
    return "Kelvix registration: reuse of image buffers";
  }

  void
  SetActive(bool active)
  {
    BufferPool<double>::Instance().SetActive(active);
    BufferPool<float>::Instance().SetActive(active);
    BufferPool<itk::Vector<double, 3>>::Instance().SetActive(active);
  }

protected:
  PoolFactory()
  {
    Add<double>();
    Add<float>();
    Add<itk::Vector<double, 3>>();
  }

private:
  template<typename TElement>
  void
  Add()
  {
    using Original = itk::ImportImageContainer<itk::SizeValueType, TElement>;
    using Pooled = PooledImportImageContainer<TElement>;
    this->RegisterOverride(typeid(Original).name(),
                           typeid(Pooled).name(),
                           "pixel container reusing freed buffers",
                           true,
                           itk::CreateObjectFunction<Pooled>::New());
  }
};

std::mutex           scopeMutex;
unsigned int         scopes = 0;
PoolFactory::Pointer factory;
} // namespace


ImageBufferPool::ImageBufferPool()
{
  std::lock_guard<std::mutex> lock(scopeMutex);
  if (scopes++ == 0)
  {
    factory = PoolFactory::New();
    factory->SetActive(true);
    itk::ObjectFactoryBase::RegisterFactory(factory, itk::ObjectFactoryBase::INSERT_AT_FRONT);
  }
}


ImageBufferPool::~ImageBufferPool()
{
  std::lock_guard<std::mutex> lock(scopeMutex);
  if (--scopes == 0)
  {
    itk::ObjectFactoryBase::UnRegisterFactory(factory);
    factory->SetActive(false);
    factory = nullptr;
  }
}
} // namespace registration
} // namespace kelvix
