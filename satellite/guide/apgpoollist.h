#pragma once
// A growing list kept in a pool, for what the reader thread hands the
// writer thread: the threads are processes, so a clump's lists and the
// runlet's queue must live where both see them. The storage comes from the
// pool the list itself stands in (the caller's pool when the list is not in
// one); elements are constructed and destroyed in place.
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelcore.h"
#include "runtime/zelthread.h"

template <class T>
class ApgPoolList {
 public:
  ApgPoolList() = default;
  ApgPoolList(const ApgPoolList&) = delete;
  ApgPoolList& operator=(const ApgPoolList&) = delete;
  ~ApgPoolList() {
    clear();
    if (pDataM) pPoolM->Free(pDataM);
  }

  void push_back(const T& value) {
    if (nCountM == nCapacityM) Grow();
    new (&pDataM[nCountM]) T(value);
    nCountM++;
  }
  // Removes the element at position, keeping the order of the rest.
  void erase(T* position) {
    ZelRtAssert(position >= begin() && position < end(), "erase");
    for (T* p = position; p + 1 < end(); p++) *p = std::move(p[1]);
    pDataM[--nCountM].~T();
  }
  void clear() {
    while (nCountM > 0) pDataM[--nCountM].~T();
  }

  size_t size() const { return static_cast<size_t>(nCountM); }
  bool empty() const { return nCountM == 0; }
  T& operator[](size_t i) { return pDataM[i]; }
  const T& operator[](size_t i) const { return pDataM[i]; }
  const T& at(size_t i) const {
    ZelRtAssert(i < size(), "at");
    return pDataM[i];
  }
  T& front() { return pDataM[0]; }
  T* begin() { return pDataM; }
  T* end() { return pDataM + nCountM; }
  const T* begin() const { return pDataM; }
  const T* end() const { return pDataM + nCountM; }

 private:
  void Grow() {
    if (!pPoolM) pPoolM = ZelMempool::FromAddress(this);
    if (!pPoolM) pPoolM = ZelThread::CurrentPool();
    int32_t now = nCapacityM == 0 ? 8 : nCapacityM * 2;
    T* fresh = static_cast<T*>(pPoolM->Alloc(static_cast<uint32_t>(now * sizeof(T)), kOwnerApg));
    for (int32_t i = 0; i < nCountM; i++) {
      new (&fresh[i]) T(std::move(pDataM[i]));
      pDataM[i].~T();
    }
    if (pDataM) pPoolM->Free(pDataM);
    pDataM = fresh;
    nCapacityM = now;
  }

  ZelMempool* pPoolM = nullptr;
  T* pDataM = nullptr;
  int32_t nCountM = 0;
  int32_t nCapacityM = 0;
};
