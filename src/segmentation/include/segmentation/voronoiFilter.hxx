/*
 * Spreads prototype labels outward along the grey axis one step at a time. GenerateData seeds each
 * non-background level with its own label and queues it in A. Each popped (position, label) pair
 * is offered to both neighbouring levels through Propaga, which decides whether the neighbour
 * takes the label and which queue it joins: B for labels reached at distance t + 1, C for labels
 * reached within t. When A runs dry, B and C become the next step's A and t grows by one. The
 * first k labels of each level are the result.
 */
#ifndef segmentation_voronoiFilter_hxx
#define segmentation_voronoiFilter_hxx

#include "segmentation/voronoiFilter.h"

#include <cmath>
#include <iostream>

namespace itk
{
template<typename TInputImage>
void
voronoiFilter<TInputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
}

template<typename TInputImage>
void
voronoiFilter<TInputImage>::Propaga(Nivel &                 E,
                                    int                     j,
                                    int                     q,
                                    int                     L,
                                    Nivel &                 F,
                                    int                     r,
                                    int                     t,
                                    int                     k,
                                    std::vector<NodeType> & alcanzados,
                                    std::vector<NodeType> & cercanos)
{
  const int c = F.cuenta;
  // A level that already holds k labels takes no more.
  if (c >= k)
    return;
  bool tiene = false;
  // A label is taken once per level; only the filled slots are searched.
  for (int i = c - 1; i >= 0 && !tiene; --i)
    tiene = F.etiqueta[i] == L;
  if (tiene)
    return;
  // The distance is measured from the source stored in slot j. For example, a source at 10 with
  // distance 0, offered to r = 12, gives d = 2 and rho = 2; at t = 1 that equals t + 1, so the
  // label is taken and queued in `alcanzados`.
  const float d = static_cast<float>(std::abs(r - E.fuente[j])) + E.distancia[j];
  const int   rho = static_cast<int>(std::lround(d));
  if (F.paso < t)
  {
    // The level has received nothing in this step.
    if (rho == t + 1)
    {
      // The neighbour keeps E's source and distance, so later steps go on measuring from the same
      // prototype.
      F.Pon(c, L, E.fuente[j], E.distancia[j]);
      F.cuenta = c + 1;
      F.paso = t;
      alcanzados.push_back({ r, L });
    }
    else if (rho <= t)
    {
      // Here the neighbour records q as its source, at distance d, and E's slot gets d too.
      F.Pon(c, L, q, d);
      F.cuenta = c + 1;
      E.distancia[j] = d;
      F.paso = t;
      cercanos.push_back({ r, L });
    }
  }
  else
  {
    // Two labels reach the level in one step: the nearer takes the earlier slot.
    if (rho <= t + 1)
    {
      // Compares against the label stored earlier in this step, measured from its own source.
      const float dPrevia = static_cast<float>(std::abs(r - F.fuente[c - 1])) + F.distancia[c - 1];
      if (d < dPrevia)
      {
        F.Pon(c, F.etiqueta[c - 1], F.fuente[c - 1], F.distancia[c - 1]);
        F.Pon(c - 1, L, E.fuente[j], E.distancia[j]);
      }
      else
      {
        F.Pon(c, L, E.fuente[j], E.distancia[j]);
      }
      F.cuenta = c + 1;
      F.paso = t;
      alcanzados.push_back({ r, L });
    }
  }
}

template<typename TInputImage>
void
voronoiFilter<TInputImage>::GenerateData()
{
  const TInputImage *                    input = this->GetInput();
  OutputImageType *                      output = this->GetOutput();
  const typename TInputImage::RegionType region = input->GetRequestedRegion();
  // Output covers the requested region of the map; each of its entries starts as k zeros, so
  // unfilled entries stay 0.
  output->SetBufferedRegion(region);
  output->Allocate();
  const int          k = m_K;
  const int          N = static_cast<int>(region.GetSize(0));
  std::vector<int> * salida = output->GetBufferPointer();
  for (int p = 0; p < N; ++p)
    salida[p].assign(k, 0);
  std::cout << "Auxiliar " << N << " sizeof(struct element) " << 32 << std::endl;

  std::vector<Nivel>    nivel(N);
  std::vector<NodeType> A, B, C;
  const int *           mapa = input->GetBufferPointer();
  for (int p = 0; p < N; ++p)
  {
    Nivel & n = nivel[p];
    // Each level gets k + 1 slots; background levels start with no labels.
    n.etiqueta.assign(k + 1, 0);
    n.fuente.assign(k + 1, 0);
    n.distancia.assign(k + 1, 0.0f);
    if (mapa[p] == m_BackgroundValue)
      continue;
    n.cuenta = 1;
    n.paso = 0;
    n.etiqueta[0] = mapa[p];
    n.fuente[0] = p;
    A.push_back({ p, mapa[p] });
  }
  // With k = 0 every list is left empty.
  if (k == 0)
    return;

  int t = 0;
  for (;;)
  {
    // The current step is exhausted; the queued pairs of the next one become A, and the loop ends
    // when none were queued.
    if (A.empty())
    {
      A.insert(A.end(), B.begin(), B.end());
      A.insert(A.end(), C.begin(), C.end());
      B.clear();
      C.clear();
      if (A.empty())
        break;
      ++t;
    }
    // Pairs are popped last in first out, which sets the order in which equally near labels
    // arrive.
    const NodeType nodo = A.back();
    A.pop_back();
    const int q = nodo.Posicion, L = nodo.Etiqueta;
    Nivel &   E = nivel[q];
    int       j = -1;
    // Finds the slot of E that holds L; Propaga reads its source and distance.
    for (int i = E.cuenta - 1; i >= 0; --i)
      if (E.etiqueta[i] == L)
      {
        j = i;
        break;
      }
    if (E.cuenta < 1 || j < 0)
      itkExceptionMacro(<< "Error with icurold");
    for (const int r : { q - 1, q + 1 })
      if (r >= 0 && r < N)
        Propaga(E, j, q, L, nivel[r], r, t, k, B, C);
  }
  // Only the first k slots are copied.
  for (int p = 0; p < N; ++p)
    for (int i = 0; i < k; ++i)
      salida[p][i] = nivel[p].etiqueta[i];
}
} // namespace itk

#endif
